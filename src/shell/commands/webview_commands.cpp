#include "shell/core_commands.hpp"

namespace shell {

Plugin webview_commands() {
    Plugin plugin;
    plugin.name = "webview";
    return plugin;
}

}  // namespace shell
