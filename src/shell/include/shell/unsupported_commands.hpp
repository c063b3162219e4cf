// Command groups the permission table allows but that have no meaning in this shell
// (menus, tray icons, images, resources): each command answers a clear rejection.
#pragma once

#include <vector>

#include "shell/app.hpp"

namespace shell {

// "menu", "tray", "image" and "resources", each with every command the table allows.
// Register them beside the built-in groups; every call rejects with
// "plugin:<group>|<command> is not supported on this platform".
std::vector<Plugin> unsupported_command_groups();

}  // namespace shell
