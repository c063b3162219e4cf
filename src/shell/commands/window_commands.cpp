#include "shell/core_commands.hpp"

namespace shell {

Plugin window_commands() {
    Plugin plugin;
    plugin.name = "window";
    return plugin;
}

}  // namespace shell
