/*
 * Answers commands that this platform does not offer with a clear rejection instead of leaving
 * them unknown. One constant table of groups feeds both the lookup of names by group and the
 * plugins built from it, so a command added to its list shows up in both.
 */
#include "shell/unsupported_commands.hpp"

#include <array>

namespace shell {

namespace {

struct UnsupportedGroup {
    // Neither field owns its data; both view constants with static storage.
    std::string_view name;
    std::span<const std::string_view> commands;
};

constexpr std::string_view kImageCommands[] = {"from_bytes", "from_path", "new", "rgba", "size"};
constexpr std::string_view kMenuCommands[] = {
    "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
    "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
    "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
    "set_text", "text"};
constexpr std::string_view kResourcesCommands[] = {"close"};
constexpr std::string_view kTrayCommands[] = {
    "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
    "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"};

// The size must follow the number of entries: too small fails to compile, too large adds groups
// with empty names.
constexpr std::array<UnsupportedGroup, 4> kUnsupportedGroups = {{
    {"image", kImageCommands},
    {"menu", kMenuCommands},
    {"resources", kResourcesCommands},
    {"tray", kTrayCommands},
}};

Plugin unsupported(const UnsupportedGroup& group) {
    Plugin plugin;
    plugin.name = std::string(group.name);
    for (std::string_view command : group.commands) {
        std::string text = "plugin:" + plugin.name + "|" + std::string(command) + " is not supported on this platform";
        // The text, such as "plugin:tray|new is not supported on this platform", is moved into the
        // handler, which outlives this loop.
        plugin.commands[std::string(command)] = [text = std::move(text)](App&, const Invocation&, Reply reply) {
            reply.reject(text);
        };
    }
    return plugin;
}

}  // namespace

std::span<const std::string_view> unsupported_commands(std::string_view group) {
    for (const UnsupportedGroup& g : kUnsupportedGroups)
        if (g.name == group) return g.commands;
    // An unknown group gives an empty span, so callers can iterate without a check.
    return {};
}

std::vector<Plugin> unsupported_command_groups() {
    std::vector<Plugin> groups;
    for (const UnsupportedGroup& group : kUnsupportedGroups) groups.push_back(unsupported(group));
    return groups;
}

}  // namespace shell
