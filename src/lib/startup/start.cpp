#include <cstdio>
#include <exception>
#include <string_view>

#include <pthread.h>

#include "lib/startup/startup.hpp"

namespace tabulexa::startup {

void fatal(std::string_view place, const std::string& message) {
    std::fprintf(stderr, "fatal error at %.*s: %s\n", static_cast<int>(place.size()), place.data(), message.c_str());
    std::fflush(stderr);
    throw FatalError(message);
}

int start(void (*entry)()) {
    pthread_setname_np(pthread_self(), "main");
    try {
        entry();
        return 0;
    } catch (const FatalError&) {
        return 101;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fatal error: %s\n", e.what());
        return 101;
    } catch (...) {
        std::fprintf(stderr, "fatal error\n");
        return 101;
    }
}

void launch() { run(); }

}  // namespace tabulexa::startup
