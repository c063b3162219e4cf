// Command groups the permission table allows but that have no meaning in this shell
// (menus, tray icons, images, resources): each command answers a clear rejection.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "shell/app.hpp"

namespace shell {

// The commands of the unsupported group "image", "menu", "resources" or "tray", in byte-wise
// order; empty for any other group. The permission table grants these same commands.
std::span<const std::string_view> unsupported_commands(std::string_view group);

// "menu", "tray", "image" and "resources", each with every command above.
// Register them beside the built-in groups; every call rejects with
// "plugin:<group>|<command> is not supported on this platform".
std::vector<Plugin> unsupported_command_groups();

}  // namespace shell
