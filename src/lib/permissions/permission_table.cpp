/*
 * Turns constant tables of command groups into the two halves of the shell's permission data.
 * kGroups feeds the manifests, which define an allow and a deny permission for each command;
 * kAllowed feeds the command permissions, which tie each callable command to window labels. The
 * two tables are separate inputs, so a command added to one does not appear in the other.
 * commands_of serves both and fills in the shell's own list for its unsupported groups.
 * build_permission_table runs both builders and joins their results.
 */
#include "lib/permissions/permission_table.hpp"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "shell/unsupported_commands.hpp"

namespace tabulexa::permissions {

// The header declares the size too, so a fifth pattern changes both places. The two macros must be
// string literals, because they are joined to their neighbours by literal concatenation.
const std::array<std::string_view, 4> HTTP_ALLOW_LIST = {
    "https://*",
    TABULEXA_API_BASE "/*",
    "http://localhost:*/*",
    "https://" TABULEXA_SEARCH_SITE_HOST "/",
};

namespace {

using List = std::initializer_list<const char*>;

// A List only points at its elements. The arrays behind the lists live as long as the tables
// because each row is brace-initialised inside a namespace-scope array; a List assigned later from
// a temporary would dangle. default_set is written out by hand, not derived from commands:
// core:app has eleven commands but four entries in its set.
struct GroupData {
    const char* name;
    List commands;     // byte-wise order; empty for the unsupported groups, whose commands are the shell's
    List default_set;  // the set's own order
};

// The group's commands: the listed ones, or those of the shell's unsupported group of that name.
std::vector<std::string> commands_of(std::string_view group, List listed) {
    // The lookup goes by the bare name, so "core:menu" from kGroups and "menu" from kAllowed reach
    // the same list. "core" itself has no colon and stays whole.
    if (group.starts_with("core:")) group.remove_prefix(5);
    const auto unsupported = shell::unsupported_commands(group);
    // A non-empty list from the shell wins over `listed`, so commands written into a table row for
    // such a group have no effect. With both empty the result is empty and the callers' loops add
    // nothing.
    if (!unsupported.empty()) return {unsupported.begin(), unsupported.end()};
    return {listed.begin(), listed.end()};
}

// The fifteen command groups in the manifest map's key order.
const GroupData kGroups[] = {
    {"core", {},
     {"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
      "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
      "core:tray:default"}},
    {"core:app",
     {"app_hide", "app_show", "default_window_icon", "fetch_data_store_identifiers", "identifier", "name",
      "remove_data_store", "set_app_theme", "set_dock_visibility", "shell_version", "version"},
     {"allow-version", "allow-name", "allow-shell-version", "allow-identifier"}},
    {"core:event", {"emit", "emit_to", "listen", "unlisten"},
     {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}},
    {"core:image", {},
     {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"}},
    {"core:menu", {},
     {"allow-new", "allow-append", "allow-prepend", "allow-insert", "allow-remove", "allow-remove-at",
      "allow-items", "allow-get", "allow-popup", "allow-create-default", "allow-set-as-app-menu",
      "allow-set-as-window-menu", "allow-text", "allow-set-text", "allow-is-enabled", "allow-set-enabled",
      "allow-set-accelerator", "allow-set-as-windows-menu-for-nsapp", "allow-set-as-help-menu-for-nsapp",
      "allow-is-checked", "allow-set-checked", "allow-set-icon"}},
    {"core:path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"},
     {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join", "allow-dirname",
      "allow-extname", "allow-basename", "allow-is-absolute"}},
    {"core:resources", {}, {"allow-close"}},
    {"core:tray", {},
     {"allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu",
      "allow-set-tooltip", "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path",
      "allow-set-icon-as-template", "allow-set-show-menu-on-left-click"}},
    {"core:webview",
     {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
      "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
      "set_webview_background_color", "set_webview_focus", "set_webview_position", "set_webview_size",
      "set_webview_zoom", "webview_close", "webview_hide", "webview_position", "webview_show",
      "webview_size"},
     {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
      "allow-internal-toggle-devtools"}},
    {"core:window",
     {"available_monitors", "center", "close", "create", "current_monitor", "cursor_position", "destroy",
      "get_all_windows", "hide", "inner_position", "inner_size", "internal_toggle_maximize",
      "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen",
      "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable", "is_visible",
      "maximize", "minimize", "monitor_from_point", "outer_position", "outer_size", "primary_monitor",
      "request_user_attention", "scale_factor", "set_always_on_bottom", "set_always_on_top",
      "set_background_color", "set_badge_count", "set_badge_label", "set_closable",
      "set_content_protected", "set_cursor_grab", "set_cursor_icon", "set_cursor_position",
      "set_cursor_visible", "set_decorations", "set_effects", "set_enabled", "set_focus", "set_fullscreen",
      "set_icon", "set_ignore_cursor_events", "set_max_size", "set_maximizable", "set_min_size",
      "set_minimizable", "set_overlay_icon", "set_position", "set_progress_bar", "set_resizable",
      "set_shadow", "set_size", "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
      "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging",
      "start_resize_dragging", "theme", "title", "toggle_maximize", "unmaximize", "unminimize"},
     {"allow-get-all-windows", "allow-scale-factor", "allow-inner-position", "allow-outer-position",
      "allow-inner-size", "allow-outer-size", "allow-is-fullscreen", "allow-is-minimized",
      "allow-is-maximized", "allow-is-focused", "allow-is-decorated", "allow-is-resizable",
      "allow-is-maximizable", "allow-is-minimizable", "allow-is-closable", "allow-is-visible",
      "allow-is-enabled", "allow-title", "allow-current-monitor", "allow-primary-monitor",
      "allow-monitor-from-point", "allow-available-monitors", "allow-cursor-position", "allow-theme",
      "allow-is-always-on-top", "allow-internal-toggle-maximize"}},
    {"http", {"fetch", "fetch_cancel", "fetch_read_body", "fetch_send"},
     {"allow-fetch", "allow-fetch-cancel", "allow-fetch-read-body", "allow-fetch-send"}},
    {"os", {"arch", "exe_extension", "family", "hostname", "locale", "os_type", "platform", "version"},
     {"allow-arch", "allow-exe-extension", "allow-family", "allow-locale", "allow-os-type", "allow-platform",
      "allow-version"}},
    {"process", {"exit", "restart"}, {"allow-exit", "allow-restart"}},
    {"store",
     {"clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load", "reload", "reset",
      "save", "set", "values"},
     {"allow-load", "allow-get-store", "allow-set", "allow-get", "allow-has", "allow-delete", "allow-clear",
      "allow-reset", "allow-keys", "allow-values", "allow-entries", "allow-length", "allow-reload",
      "allow-save"}},
    {"updater", {"check", "download", "download_and_install", "install"},
     {"allow-check", "allow-download", "allow-install", "allow-download-and-install"}},
};

// Works on its own copy, so the caller's command keeps its underscores: "emit_to" gives "emit-to"
// for the identifier while the permission still carries "emit_to". The default sets spell their
// entries with hyphens, as in "allow-emit-to", so the identifiers have to match that form.
std::string kebab(std::string command) {
    std::replace(command.begin(), command.end(), '_', '-');
    return command;
}

// All stands for the seven labels in kAllWindows, not for a wildcard; MainOnly narrows a grant to
// the window "main".
enum class Windows { All, MainOnly };

// One row grants all its commands to the same windows. A row is not bound to the group's default
// set: os lists hostname here although its default set has no allow-hostname.
struct KeyGrant {
    const char* group;  // as a call names it: no "core:" prefix
    List commands;      // byte-wise order; empty for the unsupported groups, as above
    // Rows that leave this out reach all seven windows; updater is the one row that sets it.
    Windows windows = Windows::All;
};

// Every allowed command key, by group in key order.
const KeyGrant kAllowed[] = {
    {"app", {"identifier", "name", "shell_version", "version"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"http", {"fetch", "fetch_cancel", "fetch_read_body", "fetch_send"}},
    {"image", {}},
    {"menu", {}},
    {"os", {"arch", "exe_extension", "family", "hostname", "locale", "os_type", "platform", "version"}},
    {"path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"process", {"exit", "restart"}},
    {"resources", {}},
    {"store",
     {"clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load", "reload", "reset",
      "save", "set", "values"}},
    {"tray", {}},
    {"updater", {"check", "download", "download_and_install", "install"}, Windows::MainOnly},
    {"webview",
     {"create_webview", "create_webview_window", "get_all_webviews", "internal_toggle_devtools",
      "webview_close", "webview_hide", "webview_position", "webview_show", "webview_size"}},
    {"window",
     {"available_monitors", "close", "create", "current_monitor", "cursor_position", "destroy",
      "get_all_windows", "hide", "inner_position", "inner_size", "internal_toggle_maximize",
      "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen",
      "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable", "is_visible",
      "maximize", "minimize", "monitor_from_point", "outer_position", "outer_size", "primary_monitor",
      "scale_factor", "set_focus", "set_fullscreen", "set_icon", "set_position", "set_size", "set_theme",
      "set_title", "show", "start_dragging", "theme", "title", "toggle_maximize"}},
};

// Keys granted through two identical records.
const std::string_view kDoubleRecordKeys[] = {
    "plugin:store|clear", "plugin:store|entries", "plugin:store|get",
    "plugin:store|load", "plugin:store|save", "plugin:store|set",
    "plugin:webview|internal_toggle_devtools", "plugin:window|internal_toggle_maximize",
    "plugin:window|is_enabled",
};

// The HTTP commands and their scope ids.
const std::pair<std::string_view, std::uint64_t> kScopedKeys[] = {
    {"plugin:http|fetch", 1},
    {"plugin:http|fetch_cancel", 2},
    {"plugin:http|fetch_read_body", 3},
    {"plugin:http|fetch_send", 4},
};

// Each label is compiled as a pattern of its own. The label of a new window has to be added here
// before grants marked All name it.
const char* const kAllWindows[] = {"knowledge-base-window", "main", "window-1", "window-2",
                                   "window-3", "window-4", "window-5"};

}  // namespace

// Each command yields two permissions, so "emit_to" becomes "allow-emit-to" and "deny-emit-to",
// both naming the command in its underscore form. The deny entries are definitions only: no
// default set in kGroups refers to one.
shell::ManifestMap build_manifests() {
    shell::ManifestMap map;
    for (const GroupData& group : kGroups) {
        shell::PermissionManifest manifest;
        // Entries are copied as written and not compared with the permissions built below, so
        // their spelling must follow kebab's form. The set of "core" names the default sets of
        // other groups instead of permissions.
        manifest.default_set = shell::PermissionSet{"default", "", {group.default_set.begin(), group.default_set.end()}};
        const std::vector<std::string> commands = commands_of(group.name, group.commands);
        for (const std::string& command : commands) {
            shell::Permission allow;
            allow.identifier = "allow-" + kebab(command);
            allow.commands_allowed = {command};
            manifest.permissions.emplace(allow.identifier, std::move(allow));
        }
        for (const std::string& command : commands) {
            shell::Permission deny;
            deny.identifier = "deny-" + kebab(command);
            deny.commands_denied = {command};
            manifest.permissions.emplace(deny.identifier, std::move(deny));
        }
        map.emplace(group.name, std::move(manifest));
    }
    return map;
}

// Makes one key per granted command, then one scope list per HTTP command. The commands listed in
// kAllowed give 99 keys; the image, menu, resources and tray rows add what the shell lists for
// them. A label that does not compile ends the build at once, and the half-filled table is
// dropped.
tabulexa::Result<shell::CommandPermissions> build_command_permissions() {
    shell::CommandPermissions table;
    for (const KeyGrant& grant : kAllowed) {
        for (const std::string& command : commands_of(grant.group, grant.commands)) {
            // Commands keep their underscores in keys, as in "plugin:window|set_title".
            // kDoubleRecordKeys and kScopedKeys are compared with this exact spelling, so an entry
            // there that differs by one character matches nothing.
            std::string key = std::string("plugin:") + grant.group + "|" + command;
            shell::AllowedCommand record;
            std::vector<const char*> labels(std::begin(kAllWindows), std::end(kAllWindows));
            if (grant.windows == Windows::MainOnly) labels = {"main"};
            for (const char* label : labels) {
                auto pattern = shell::LabelPattern::compile(label);
                if (!pattern) return pattern.error();
                record.windows.push_back(std::move(pattern).value());
            }
            record.page = shell::PageKind::local();
            // Only the four HTTP keys match; other records keep the scope_id they were constructed
            // with.
            for (const auto& [scoped, id] : kScopedKeys)
                if (scoped == key) record.scope_id = id;
            std::vector<shell::AllowedCommand> records{record};
            // The second record is a copy of the finished first, so windows, page and scope agree.
            // Nine keys are doubled, which is why the table holds nine more records than keys.
            if (std::find(std::begin(kDoubleRecordKeys), std::end(kDoubleRecordKeys), key) !=
                std::end(kDoubleRecordKeys))
                records.push_back(record);
            // The key is moved only here, after both lookups have read it.
            table.allowed.emplace(std::move(key), std::move(records));
        }
    }
    for (const auto& [key, id] : kScopedKeys) {
        (void)key;
        // The ids come from the same table that set scope_id above, so each id on a record has a
        // list here. The four lists are separate copies of the same patterns in the same order.
        shell::ScopeLists scope;
        for (std::string_view pattern : HTTP_ALLOW_LIST)
            scope.allow.push_back(shell::ScopeValue{{"url", std::string(pattern)}});
        table.command_scopes.emplace(id, std::move(scope));
    }
    table.checks_app_commands = false;
    return table;
}


// An error from the command permissions is passed on unchanged, and the manifests built before it
// are dropped. On success both are moved, which spares copying the maps here.
tabulexa::Result<std::shared_ptr<shell::PermissionTable>> build_permission_table() {
    shell::ManifestMap manifests = permissions::build_manifests();
    auto commands = permissions::build_command_permissions();
    if (!commands) return commands.error();
    return std::make_shared<shell::PermissionTable>(std::move(manifests), std::move(commands).value());
}

}  // namespace tabulexa::permissions
