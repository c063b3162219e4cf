// Single-instance facility: a second start hands its working directory and arguments to the
// running instance and ends with status 0.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "shell/app.hpp"

namespace plugins {

// Called in the running instance, on the main thread, with the second start's arguments
// (argument 0 first) and working directory.
using SecondInstanceCallback =
    std::function<void(shell::App&, std::vector<std::string> args, std::string cwd)>;

// First plugin of the builder. The running instance listens on a Unix socket named from the
// application identifier + "-sim" in the user's runtime directory.
shell::Plugin single_instance_plugin(SecondInstanceCallback on_second_instance);

}  // namespace plugins
