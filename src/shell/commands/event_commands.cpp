#include "shell/core_commands.hpp"

namespace shell {

Plugin event_commands() {
    Plugin plugin;
    plugin.name = "event";
    return plugin;
}

}  // namespace shell
