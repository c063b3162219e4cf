/*
 * Looks up the window "main" and hands it to the shell's focus routine; a missing or destroyed
 * window only leaves a line on standard error.
 */
#include "lib/single_instance/on_second_instance.hpp"

#include <cstdio>

#include "shell/commands/window/window_ops.hpp"

namespace tabulexa::single_instance {

void on_second_instance(shell::App& app, std::vector<std::string>, std::string) {
    auto main = app.window("main");
    if (!main || main->destroyed()) {
        std::fputs("no main window\n", stderr);
        std::fflush(stderr);
        return;
    }
    shell::windows::focus_window(*main);
}

}  // namespace tabulexa::single_instance
