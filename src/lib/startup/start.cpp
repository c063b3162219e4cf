#include <cstdio>
#include <exception>
#include <string_view>

#include <pthread.h>

#include "lib/startup/startup.hpp"

namespace startup {

void fatal(const std::string& message, std::source_location where) {
    std::string_view file = where.file_name();
    if (auto at = file.rfind("/src/"); at != std::string_view::npos) file.remove_prefix(at + 1);
    std::fprintf(stderr, "fatal error at %.*s:%u:%u: %s\n", static_cast<int>(file.size()), file.data(), static_cast<unsigned>(where.line()),
                 static_cast<unsigned>(where.column()), message.c_str());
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

}  // namespace startup
