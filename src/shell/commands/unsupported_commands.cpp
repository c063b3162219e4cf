#include "shell/unsupported_commands.hpp"

#include <initializer_list>

namespace shell {

namespace {

Plugin unsupported(const char* group, std::initializer_list<const char*> commands) {
    Plugin plugin;
    plugin.name = group;
    for (const char* command : commands) {
        const std::string text = "plugin:" + std::string(group) + "|" + command + " is not supported on this platform";
        plugin.commands[command] = [text](App&, const Invocation&, Reply reply) { reply.reject(text); };
    }
    return plugin;
}

}  // namespace

std::vector<Plugin> unsupported_command_groups() {
    std::vector<Plugin> groups;
    groups.push_back(unsupported("image", {"from_bytes", "from_path", "new", "rgba", "size"}));
    groups.push_back(unsupported(
        "menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
                 "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
                 "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
                 "set_text", "text"}));
    groups.push_back(unsupported("resources", {"close"}));
    groups.push_back(unsupported("tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                                          "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title",
                                          "set_tooltip", "set_visible"}));
    return groups;
}

}  // namespace shell
