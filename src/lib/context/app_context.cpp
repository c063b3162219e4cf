/*
 * Assembles the application's built-in configuration, package information, icon, command
 * permissions and embedded files into one AppContext, then translates that record into the form
 * the shell takes. build_app_context fills the sections from constants and generated tables, and
 * returns an error at the first part that does not parse or build. to_shell_context consumes the
 * finished record, converting each window and passing on the plugin settings and permission table.
 * The embedded files are shared with the callback that serves them, so they outlive the record.
 */
#include "lib/context/app_context.hpp"

#include <cstdlib>

#include "lib/context/window_icon.hpp"
#include "lib/embedded/serve.hpp"
#include "lib/permissions/permission_table.hpp"

namespace tabulexa::context {

namespace {

constexpr std::string_view kAuthors = "Velquor Software";
constexpr std::string_view kDescription = "Accountant Assistant";
constexpr std::string_view kPackageName = "tabulexa-app";
constexpr std::string_view kFrontendDist = "../dist";
constexpr std::string_view kUpdateEndpoint = TABULEXA_UPDATE_ENDPOINT;
constexpr std::string_view kUpdatePubkey = TABULEXA_UPDATE_PUBKEY;

// The build's report of a constant that did not parse.
Error refused(const std::string& parse_error) {
    return Error{"fatal error at src/lib:62:14: called `Result::unwrap()` on an `Err` value: " + parse_error,
                 parse_error};
}

std::string_view version_text() {
#ifdef TABULEXA_TESTING
    // Read only in builds with TABULEXA_TESTING. The returned view points into the environment, so
    // it must be used before that variable changes; build_app_context parses it at once.
    if (const char* seam = std::getenv("TABULEXA_TEST_VERSION_TEXT")) return seam;
#endif
    return kVersionText;
}

WindowDefinition main_window() {
    WindowDefinition w;
    w.label = "main";
    w.create = true;
    w.url = {WindowUrl::Kind::App, "index.html"};
    w.title = std::string(kMainWindowTitle);
    w.drag_drop_enabled = false;
    w.center = false;
    w.width = 1920;
    w.height = 1080;
    // The minimum equals the initial size, so 1920 by 1080 is also the smallest size asked for,
    // although the window starts maximized.
    w.min_width = 1920;
    w.min_height = 1080;
    w.resizable = true;
    w.maximizable = true;
    w.minimizable = true;
    w.closable = true;
    w.fullscreen = false;
    w.focus = true;
    w.transparent = false;
    w.maximized = true;
    w.visible = true;
    w.decorations = false;
    w.shadow = true;
    w.use_https_scheme = false;
    w.allow_link_preview = true;
    return w;
}

}  // namespace

// 4096 bytes are 32 × 32 pixels of 4 bytes each. The span borrows the array without copying, and
// its count must equal the fixed extent.
std::span<const std::uint8_t, 4096> window_icon_pixels() {
    return std::span<const std::uint8_t, 4096>(tabulexa_window_icon_rgba, 4096);
}

// Three steps can fail: the development URL, the version and the permission table. Each failure
// returns through refused, and the AppContext is put together only after all three have succeeded.
Result<AppContext> build_app_context() {
    // 1. Identity.
    std::string product_name(kProductName);
    // Stored as plain text without parsing. The package version below comes from version_text
    // instead, so a test override changes that one and leaves this one alone.
    std::string version(kVersionText);
    std::string identifier(kIdentifier);

    // 2. The window list: only "main".
    std::vector<WindowDefinition> windows;
    windows.push_back(main_window());

    // 3. Security section and application switches.
    SecurityConfig security;
    security.pattern = SecurityConfig::Pattern::Direct;

    // 4. Build section.
    BuildConfig build;
    auto dev_url = parse_url_with_host(kDevUrl);
    if (!dev_url) return refused(dev_url.error().message);
    build.dev_url = std::move(dev_url).value();
    build.frontend_dist = std::string(kFrontendDist);

    // 5. Bundle section.
    BundleConfig bundle;
    bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                    "icons/icon.ico"};

    // 6. Plugin settings: the updater's object, member by member.
    nlohmann::ordered_json updater = nlohmann::ordered_json::object();
    // A list even with a single endpoint. ordered_json keeps insertion order, so the members come
    // out as endpoints, pubkey, windows.
    updater["endpoints"] = nlohmann::ordered_json::array({std::string(kUpdateEndpoint)});
    updater["pubkey"] = std::string(kUpdatePubkey);
    updater["windows"] = nlohmann::ordered_json::object();
    updater["windows"]["installMode"] = "passive";
    std::map<std::string, nlohmann::ordered_json> plugins;
    plugins.emplace("updater", std::move(updater));

    // 7. The configuration.
    BuiltInConfig config;
    // The sections built above are moved in from here on, so the locals must not be read
    // afterwards.
    config.product_name = std::move(product_name);
    config.version = std::move(version);
    config.identifier = std::move(identifier);
    config.app.windows = std::move(windows);
    config.app.security = std::move(security);
    config.app.with_global_script = false;
    config.build = std::move(build);
    config.bundle = std::move(bundle);
    config.plugins = std::move(plugins);

    // 8. The embedded files.
    auto files = std::make_shared<embedded::EmbeddedFiles>(tabulexa_generated_file_table());

    // 9. Package information.
    auto semver = parse_semver(version_text());
    if (!semver) return refused(semver.error().message);
    AppPackageInfo package{std::string(kProductName), std::move(semver).value(), kAuthors, kDescription,
                           kPackageName};

    // 10.-12. Manifests, command permissions (label patterns compiled here), the authority.
    auto table = permissions::build_permission_table();
    if (!table) return refused(table.error().message);

    // 13. The record.
    AppContext context{std::move(config),
                       std::move(package),
                       std::nullopt,
                       WindowIcon{window_icon_pixels(), 32, 32},
                       std::move(table).value(),
                       std::move(files),
                       std::nullopt};
    return context;
}

// Copies field by field, so a setting added to WindowDefinition reaches the shell only if it is
// copied here too. Of the URL only the text is passed, not its kind.
shell::WindowConfig to_window_config(const WindowDefinition& d) {
    shell::WindowConfig w;
    w.label = d.label;
    w.url = d.url.value;
    w.create = d.create;
    w.title = d.title;
    w.width = d.width;
    w.height = d.height;
    w.min_width = d.min_width;
    w.min_height = d.min_height;
    w.max_width = d.max_width;
    w.max_height = d.max_height;
    w.maximized = d.maximized;
    w.decorations = d.decorations;
    w.shadow = d.shadow;
    w.resizable = d.resizable;
    w.maximizable = d.maximizable;
    w.minimizable = d.minimizable;
    w.closable = d.closable;
    w.focus = d.focus;
    w.visible = d.visible;
    w.drag_drop_enabled = d.drag_drop_enabled;
    w.center = d.center;
    return w;
}

shell::Context to_shell_context(AppContext context) {
    shell::Context out;
    // The product name is optional in the configuration; without one the package name stands in.
    out.product_name = context.config.product_name.value_or(context.package_info.name);
    out.identifier = context.config.identifier;
    out.package = {context.package_info.name, context.package_info.version.to_string()};
    // The shell gets a bare pointer to the pixels. It stays valid after `context` is destroyed
    // because build_app_context points the icon at a global array. Without an icon, default_icon
    // keeps its initial value.
    if (context.default_window_icon)
        out.default_icon = {context.default_window_icon->width, context.default_window_icon->height,
                            context.default_window_icon->pixels.data()};
    for (const WindowDefinition& d : context.config.app.windows) out.windows.push_back(to_window_config(d));
    for (const auto& [name, value] : context.config.plugins) out.plugin_config[name] = value;
    out.authority = context.permission_table;
    std::shared_ptr<const embedded::AssetSource> files = context.embedded_files;
    // The lambda captures the shared pointer by value, so the files live as long as any copy of
    // the callback. Capturing a reference would dangle once this function returns.
    out.serve_asset = [files](std::string_view path) { return embedded::serve(*files, path); };
    return out;
}

}  // namespace tabulexa::context
