// The program's built-in configuration: identity, the window list and security settings,
// the build and bundle settings, and the plugins' settings. Constants, made once at start.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/context/parsing.hpp"

namespace tabulexa::context {

// Where a window's page comes from.
struct WindowUrl {
    enum class Kind { App, External, CustomProtocol };
    // The kind decides how the value is read, so set both together: changing only the kind to
    // External would leave "index.html" where a URL is expected.
    Kind kind = Kind::App;
    std::string value = "index.html";  // a path of the embedded front end, or the URL
};

struct Margin {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

enum class Theme { Light, Dark };
enum class TitleBarStyle { Visible, Transparent, Overlay };
enum class BackgroundThrottling { Disabled, Suspend, Throttle };

struct Position {
    double x = 0;
    double y = 0;
};

// A colour given only red, green and blue is fully opaque, because alpha starts at 255; Color{} is
// opaque black, not transparent.
struct Color {
    std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
};

struct WindowEffects {
    std::vector<std::string> effects;
    std::optional<std::string> state;
    std::optional<double> radius;
    std::optional<Color> color;
};

// The settings of one window, in the order of their serialised keys.
struct WindowDefinition {
    // Definitions that keep the default share the label "main", so a list with more than one
    // window needs a label set in each further entry.
    std::string label = "main";
    bool create = true;
    WindowUrl url;
    std::optional<std::string> user_agent;
    bool drag_drop_enabled = true;
    bool center = false;
    // Each coordinate is optional on its own, and 0 is a real position, so test for presence
    // rather than comparing with zero.
    std::optional<double> x;
    std::optional<double> y;
    double width = 800;
    double height = 600;
    // An absent limit differs from a limit of 0; the four are independent, and nothing here checks
    // that a minimum stays below its maximum.
    std::optional<double> min_width;
    std::optional<double> min_height;
    std::optional<double> max_width;
    std::optional<double> max_height;
    // Test in two steps: first whether a value is present, then which alternative it holds. A
    // stored false is present, so the optional itself still tests true.
    std::optional<std::variant<bool, Margin>> prevent_overflow;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    std::string title;
    bool fullscreen = false;
    bool focus = true;
    bool transparent = false;
    bool maximized = false;
    bool visible = true;
    bool decorations = true;
    bool always_on_bottom = false;
    bool always_on_top = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool skip_taskbar = false;
    std::optional<std::string> window_classname;
    std::optional<Theme> theme;
    TitleBarStyle title_bar_style = TitleBarStyle::Visible;
    std::optional<Position> traffic_light_position;
    bool hidden_title = false;
    bool accept_first_mouse = false;
    std::optional<std::string> tabbing_identifier;
    std::optional<std::string> additional_browser_args;
    bool shadow = true;
    std::optional<WindowEffects> window_effects;
    bool incognito = false;
    std::optional<std::string> parent;
    std::optional<std::string> proxy_url;
    bool zoom_hotkeys_enabled = false;
    bool browser_extensions_enabled = false;
    bool use_https_scheme = false;
    // Three states: absent, true and false. Testing the optional only tells whether a choice was
    // made; read the contained value for the choice.
    std::optional<bool> devtools;
    std::optional<Color> background_color;
    std::optional<BackgroundThrottling> background_throttling;
    bool javascript_disabled = false;
    bool allow_link_preview = true;
    bool disable_input_accessory_view = false;
};

// A content security policy: one text, or directive -> sources.
using ContentSecurityPolicy = std::variant<std::string, std::map<std::string, std::vector<std::string>>>;

struct AssetServingScope {
    std::vector<std::string> allow;  // allowed paths
    std::vector<std::string> deny;
};

struct SecurityConfig {
    // An absent policy is distinct from an empty text. In the map form the directives iterate in
    // sorted name order, not the order they were added, while the sources of one directive keep
    // their order.
    std::optional<ContentSecurityPolicy> csp;
    std::optional<ContentSecurityPolicy> dev_csp;
    bool freeze_prototype = false;
    // Off, or the directives whose served-page policy the shell leaves unchanged.
    std::variant<bool, std::vector<std::string>> skip_policy_changes = false;
    AssetServingScope local_file_scope;
    bool local_file_serving = false;
    // This declares the enum and its member in one statement. The type doesn't tie it to the
    // folder below, so code that chooses Isolation must fill that in as well.
    enum class Pattern { Direct, Isolation } pattern = Pattern::Direct;
    std::optional<std::string> isolation_folder;  // only with the isolation pattern
    std::vector<std::string> capabilities;
    // Names are compared with letter case, so "X-A" and "x-a" would be two entries; one spelling
    // holds a single value.
    std::optional<std::map<std::string, std::string>> response_headers;
};

struct TrayIconConfig {
    std::string id;
    std::string icon_path;
    std::optional<std::string> tooltip;
};

struct AppConfig {
    std::vector<WindowDefinition> windows;
    SecurityConfig security;
    std::optional<TrayIconConfig> tray_icon;
    bool with_global_script = false;
    // Switches that concern only other operating systems.
    bool macos_private_api = false;
    bool mobile_app_id_from_identifier = false;
};

struct BuildConfig {
    // Holds a parsed Url, so a text has to go through a parser such as parse_url_with_host before
    // it can be stored, and a bad one fails there.
    std::optional<Url> dev_url;
    std::optional<std::string> frontend_dist;
    std::optional<std::string> runner;
    std::optional<std::string> before_dev_command;
    std::optional<std::string> before_build_command;
    std::optional<std::string> before_bundle_command;
    std::optional<std::vector<std::string>> features;
    bool remove_unused_commands = false;
};

struct BundleConfig {
    bool active = true;
    std::vector<std::string> targets;
    std::vector<std::string> icons;
};

struct BuiltInConfig {
    // identity
    std::optional<std::string> product_name;
    std::optional<std::string> main_binary_name;
    // Kept as text, unlike the SemVer in AppPackageInfo, so holding a value here doesn't prove
    // that it parses.
    std::optional<std::string> version;
    // Not optional, unlike its neighbours: when unset it is an empty string.
    std::string identifier;
    std::optional<std::string> schema;
    // sections
    AppConfig app;
    BuildConfig build;
    BundleConfig bundle;
    // Plugins iterate sorted by name, but ordered_json keeps the keys inside each plugin's
    // settings in insertion order, so serialised settings come out as they were written.
    std::map<std::string, nlohmann::ordered_json> plugins;  // plugin name -> settings
};

}  // namespace tabulexa::context
