// The shell's built-in command groups, initialised before any plugin.
#pragma once

#include "shell/app.hpp"

namespace shell {

Plugin window_commands();   // "plugin:window|..."
Plugin webview_commands();  // "plugin:webview|..."
Plugin event_commands();    // "plugin:event|..."
Plugin app_commands();      // "plugin:app|..."
Plugin path_commands();     // "plugin:path|..."

}  // namespace shell
