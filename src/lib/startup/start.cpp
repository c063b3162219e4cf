/*
 * Runs an entry routine so that a returned error and a thrown exception end alike, as one line on
 * standard error and status 101.
 */
#include <cstdio>
#include <exception>
#include <string_view>

#include <pthread.h>

#include "lib/startup/startup.hpp"

namespace tabulexa::startup {

tabulexa::Error fatal(std::string_view place, const std::string& text) {
    return tabulexa::Error{"fatal error at " + std::string(place) + ": " + text, text};
}

int start(tabulexa::Outcome (*entry)()) {
    pthread_setname_np(pthread_self(), "main");
    // Only what a library throws (std::bad_alloc, ...) arrives here as an exception.
    try {
        auto outcome = entry();
        // With launch as the entry this is not reached with a success, since each return of run()
        // carries an error.
        if (outcome) return 0;
        std::fprintf(stderr, "%s\n", outcome.error().message.c_str());
        std::fflush(stderr);
        return 101;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fatal error: %s\n", e.what());
        return 101;
    } catch (...) {
        std::fprintf(stderr, "fatal error\n");
        return 101;
    }
}

tabulexa::Outcome launch() { return run(); }

}  // namespace tabulexa::startup
