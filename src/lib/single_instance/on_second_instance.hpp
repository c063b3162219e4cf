// What the running instance does when a second start hands over.
#pragma once

#include <string>
#include <vector>

#include "shell/app.hpp"

namespace tabulexa::single_instance {

// Brings the window "main" to the front when it is visible, not minimised and not in front
// already. The arguments and the working directory are not used.
void on_second_instance(shell::App& app, std::vector<std::string> args, std::string cwd);

}  // namespace tabulexa::single_instance
