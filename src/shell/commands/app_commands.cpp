#include "shell/core_commands.hpp"

namespace shell {

Plugin app_commands() {
    Plugin plugin;
    plugin.name = "app";
    return plugin;
}

}  // namespace shell
