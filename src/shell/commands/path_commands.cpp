#include "shell/core_commands.hpp"

namespace shell {

Plugin path_commands() {
    Plugin plugin;
    plugin.name = "path";
    return plugin;
}

}  // namespace shell
