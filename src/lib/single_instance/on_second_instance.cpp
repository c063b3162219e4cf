#include "lib/single_instance/on_second_instance.hpp"

#include <cstdio>

namespace tabulexa::single_instance {

void on_second_instance(shell::App& app, std::vector<std::string>, std::string) {
    auto main = app.window("main");
    if (!main || main->destroyed()) {
        std::fputs("no main window\n", stderr);
        std::fflush(stderr);
        return;
    }
    main->focus();
}

}  // namespace tabulexa::single_instance
