// The application context as the program builds it: identity, the main window, the updater's
// settings, the icon, the permission table and the real embedded front end.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <regex>
#include <set>
#include <string>

#include "lib/context/app_context.hpp"
#include "lib/embedded/serve.hpp"

namespace {

using namespace tabulexa::context;

// The context the program builds from its constants, which always parse.
AppContext built_context() {
    auto built = build_app_context();
    // GoogleTest's ASSERT macros return void and so cannot stand in a helper that returns a value;
    // ADD_FAILURE puts the build error's own text into the report instead.
    if (!built) ADD_FAILURE() << built.error().message;
    return std::move(built).value();
}

// Copies by iterator range, so NUL bytes and bytes above 0x7F stay in the string and its length is
// that of the vector. Comparing two such strings compares whole contents.
std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Computes a script's hash in the quoted form a Content-Security-Policy uses, directly with
// libsodium, so that the hashes stored in the table are checked against a separate calculation.
// The 32 digest bytes become 44 base64 characters; with the eight of 'sha256- in front and the
// closing quote, the result has 53.
std::string sha256_source(const std::vector<std::uint8_t>& content) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, content.data(), content.size());
    // The length macro already counts the terminating NUL: 44 characters plus one make 45. The
    // ORIGINAL variant is the one with + and / and with = padding, which the pattern in the
    // script-hash test expects too.
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(b64) + "'";
}

TEST(AppContextValues, IdentityAndPackageInformation) {
    const AppContext ctx = built_context();
    EXPECT_EQ(ctx.config.product_name, "Tabulexa");
    EXPECT_EQ(ctx.config.version, "0.8.0");
    EXPECT_EQ(ctx.config.identifier, "gr.velquor.tabulexa");
    EXPECT_FALSE(ctx.config.main_binary_name);
    EXPECT_FALSE(ctx.config.schema);

    EXPECT_EQ(ctx.package_info.name, "Tabulexa");
    // The extra parentheses keep the commas inside the braces from being read as further macro
    // arguments. With the last two members empty, to_string must give the three numbers and no
    // suffix.
    EXPECT_EQ(ctx.package_info.version, (SemVer{0, 8, 0, {}, {}}));
    EXPECT_EQ(ctx.package_info.version.to_string(), "0.8.0");
    EXPECT_FALSE(ctx.package_info.authors.empty());
    EXPECT_EQ(ctx.package_info.authors.find('\n'), std::string_view::npos);
    EXPECT_EQ(ctx.package_info.description, "Accountant Assistant");
    EXPECT_EQ(ctx.package_info.package_name, "tabulexa-app");

    EXPECT_FALSE(ctx.app_icon);
    EXPECT_FALSE(ctx.plugin_scripts);
    EXPECT_FALSE(ctx.config.app.tray_icon);
    EXPECT_FALSE(ctx.config.app.with_global_script);
}

TEST(AppContextValues, MainWindowIsTheOnlyWindowWithItsDefinition) {
    const AppContext ctx = built_context();
    // Fatal, since the next line takes element 0, which an empty list does not have.
    ASSERT_EQ(ctx.config.app.windows.size(), 1u);
    const WindowDefinition& w = ctx.config.app.windows[0];
    EXPECT_EQ(w.label, "main");
    EXPECT_TRUE(w.create);
    EXPECT_EQ(w.url.kind, WindowUrl::Kind::App);
    EXPECT_EQ(w.url.value, "index.html");
    EXPECT_EQ(w.title, "Tabulexa - Accountant Assistant");
    // The minimum below equals this starting size, while maximum and position stay unset. Whoever
    // changes one of these numbers in the window's definition has to change it here and in the
    // shell conversion test as well.
    EXPECT_EQ(w.width, 1920);
    EXPECT_EQ(w.height, 1080);
    EXPECT_EQ(w.min_width, 1920);
    EXPECT_EQ(w.min_height, 1080);
    EXPECT_FALSE(w.max_width);
    EXPECT_FALSE(w.max_height);
    EXPECT_FALSE(w.x);
    EXPECT_FALSE(w.y);
    EXPECT_FALSE(w.user_agent);
    EXPECT_FALSE(w.prevent_overflow);
    EXPECT_FALSE(w.theme);
    EXPECT_FALSE(w.parent);
    EXPECT_FALSE(w.devtools);
    EXPECT_FALSE(w.background_color);
    // Each row pairs a switch's built value with the expected one. The key serves only as the
    // label of a failure, so a wrong key would not fail the test but would mislead whoever reads
    // its report.
    const std::vector<std::pair<const char*, std::pair<bool, bool>>> switches = {
        {"dragDropEnabled", {w.drag_drop_enabled, false}},
        {"center", {w.center, false}},
        {"resizable", {w.resizable, true}},
        {"maximizable", {w.maximizable, true}},
        {"minimizable", {w.minimizable, true}},
        {"closable", {w.closable, true}},
        {"fullscreen", {w.fullscreen, false}},
        {"focus", {w.focus, true}},
        {"transparent", {w.transparent, false}},
        {"maximized", {w.maximized, true}},
        {"visible", {w.visible, true}},
        {"decorations", {w.decorations, false}},
        {"alwaysOnBottom", {w.always_on_bottom, false}},
        {"alwaysOnTop", {w.always_on_top, false}},
        {"visibleOnAllWorkspaces", {w.visible_on_all_workspaces, false}},
        {"contentProtected", {w.content_protected, false}},
        {"skipTaskbar", {w.skip_taskbar, false}},
        {"hiddenTitle", {w.hidden_title, false}},
        {"acceptFirstMouse", {w.accept_first_mouse, false}},
        {"shadow", {w.shadow, true}},
        {"incognito", {w.incognito, false}},
        {"zoomHotkeysEnabled", {w.zoom_hotkeys_enabled, false}},
        {"browserExtensionsEnabled", {w.browser_extensions_enabled, false}},
        {"useHttpsScheme", {w.use_https_scheme, false}},
        {"javascriptDisabled", {w.javascript_disabled, false}},
        {"allowLinkPreview", {w.allow_link_preview, true}},
        {"disableInputAccessoryView", {w.disable_input_accessory_view, false}},
    };
    // Non-fatal, so one run reports every switch that differs and not just the first.
    for (const auto& [key, values] : switches) EXPECT_EQ(values.first, values.second) << key;
    EXPECT_EQ(w.title_bar_style, TitleBarStyle::Visible);
}

TEST(AppContextValues, UpdaterSettingsKeepTheirMemberOrder) {
    const AppContext ctx = built_context();
    // With exactly one plugin section, a newly configured plugin fails here until the test knows
    // about it.
    ASSERT_EQ(ctx.config.plugins.size(), 1u);
    const auto& updater = ctx.config.plugins.at("updater");
    // A plain nlohmann json object would sort its keys; ordered_json keeps them as inserted. In
    // these braces, a list made up of pairs that begin with a string becomes an object, and the
    // single endpoint in its own braces becomes an array of one.
    const nlohmann::ordered_json expected = {
        {"endpoints", {TABULEXA_UPDATE_ENDPOINT}},
        {"pubkey", TABULEXA_UPDATE_PUBKEY},
        {"windows", {{"installMode", "passive"}}},
    };
    // Comparing the serialized text makes the order of the members part of the check, along with
    // their values.
    EXPECT_EQ(updater.dump(), expected.dump());
    // Position 0 means the text begins this way: endpoints comes first, and its value is an array.
    EXPECT_EQ(updater.dump().find("{\"endpoints\":["), 0u);
    // The names in double braces must still be in the endpoint as written, not yet replaced by
    // real values.
    EXPECT_NE(updater["endpoints"][0].get<std::string>().find("/api/app-versions/{{target}}/{{arch}}/{{current_version}}"),
              std::string::npos);
}

TEST(AppContextValues, SecurityBuildAndBundleSections) {
    const AppContext ctx = built_context();
    const SecurityConfig& s = ctx.config.app.security;
    EXPECT_FALSE(s.csp);
    EXPECT_FALSE(s.dev_csp);
    EXPECT_FALSE(s.freeze_prototype);
    // std::get throws when the variant holds its other alternative, so this checks the kind of the
    // setting as well as its value.
    EXPECT_EQ(std::get<bool>(s.skip_policy_changes), false);
    EXPECT_TRUE(s.local_file_scope.allow.empty());
    EXPECT_FALSE(s.local_file_serving);
    EXPECT_EQ(s.pattern, SecurityConfig::Pattern::Direct);
    EXPECT_TRUE(s.capabilities.empty());
    EXPECT_FALSE(s.response_headers);

    ASSERT_TRUE(ctx.config.build.dev_url);
    EXPECT_EQ(ctx.config.build.dev_url->scheme, "http");
    EXPECT_EQ(ctx.config.build.frontend_dist, "../dist");
    EXPECT_FALSE(ctx.config.build.before_build_command);
    EXPECT_FALSE(ctx.config.build.remove_unused_commands);
    // Vectors compare element by element, so the order of the icons counts too. The outer
    // parentheses protect the commas from the macro.
    EXPECT_EQ(ctx.config.bundle.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                                   "icons/128x128@2x.png", "icons/icon.icns",
                                                                   "icons/icon.ico"}));
}

TEST(AppContextValues, PermissionTableHasNoDeniedCommandsOrGlobalScopes) {
    const AppContext ctx = built_context();
    ASSERT_TRUE(ctx.permission_table);
    const auto& commands = ctx.permission_table->commands();
    EXPECT_FALSE(commands.allowed.empty());
    EXPECT_TRUE(commands.denied.empty());
    EXPECT_TRUE(commands.global_scopes.empty());
    EXPECT_FALSE(commands.checks_app_commands);
}

// The window icon is the 32 x 32 render of the program's drawing, byte for byte.
TEST(AppContextIcon, DefaultWindowIconIsTheDecoded32PixelImage) {
    const AppContext ctx = built_context();
    ASSERT_TRUE(ctx.default_window_icon);
    const WindowIcon& icon = *ctx.default_window_icon;
    EXPECT_EQ(icon.width, 32u);
    EXPECT_EQ(icon.height, 32u);
    // 32 x 32 pixels of four bytes make 4096. The check is fatal because the loop below reads up
    // to index 31 * 128 + 127 = 4095.
    ASSERT_EQ(icon.pixels.size(), 4096u);
    EXPECT_EQ(icon.pixels.data(), window_icon_pixels().data());  // referred to, not copied

    GError* error = nullptr;
    GdkPixbuf* png = gdk_pixbuf_new_from_file(TABULEXA_ICON_DIR "/32x32.png", &error);
    // On failure gdk-pixbuf returns null and describes the reason in error; the message is read
    // only when error was set.
    ASSERT_NE(png, nullptr) << (error ? error->message : "");
    ASSERT_EQ(gdk_pixbuf_get_width(png), 32);
    ASSERT_EQ(gdk_pixbuf_get_height(png), 32);
    // An alpha channel means four bytes per pixel, which the loop relies on for the file's pixels
    // just as for the table's.
    ASSERT_TRUE(gdk_pixbuf_get_has_alpha(png));
    // gdk-pixbuf may pad its rows, so the file's rows are stepped by its own stride, while the
    // table's rows are packed at 128 bytes each.
    const int stride = gdk_pixbuf_get_rowstride(png);
    // The pointer refers to memory of the pixbuf, so the pixbuf may be released only after the
    // loop.
    const guchar* pixels = gdk_pixbuf_read_pixels(png);
    // Counting gives one failure with a total instead of up to 4096 separate ones.
    std::size_t differing = 0, opaque = 0, transparent = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32 * 4; ++x) {
            // For example, y = 1 and x = 7 give index 135, the alpha byte of the second pixel in
            // the second row.
            const std::uint8_t ours = icon.pixels[static_cast<std::size_t>(y * 128 + x)];
            differing += ours != pixels[y * stride + x];
            // Alpha is the fourth byte of a pixel, so every x with remainder 3 is one. The
            // comparisons add 1 or 0 to the counts.
            if (x % 4 == 3) {
                opaque += ours == 255;
                transparent += ours == 0;
            }
        }
    g_object_unref(png);
    EXPECT_EQ(differing, 0u);
    // Out of 1024 pixels. These two bounds would catch a blank or fully filled drawing, which
    // could still be identical in file and table.
    EXPECT_GT(opaque, 400u);     // a drawn tile ...
    EXPECT_GT(transparent, 0u);  // ... with transparent rounded corners
}

TEST(AppContextIcon, BundleImagesAreRenderedAtTheirSizes) {
    const std::vector<std::pair<const char*, int>> sizes = {
        {"32x32.png", 32}, {"128x128.png", 128}, {"128x128@2x.png", 256}, {"icon.ico", 256}};
    for (const auto& [name, size] : sizes) {
        // Declared inside the loop because GLib expects the error pointer to be null at the start
        // of each call.
        GError* error = nullptr;
        GdkPixbuf* image = gdk_pixbuf_new_from_file((std::string(TABULEXA_ICON_DIR "/") + name).c_str(), &error);
        ASSERT_NE(image, nullptr) << name << ": " << (error ? error->message : "");
        EXPECT_EQ(gdk_pixbuf_get_width(image), size) << name;
        EXPECT_EQ(gdk_pixbuf_get_height(image), size) << name;
        g_object_unref(image);
    }
}

TEST(AppContextShell, ConversionCarriesWindowsIdentityIconAndPageLoader) {
    // The built context is a temporary and gone after this line. Whatever the shell context keeps,
    // including the page loader called further down, must therefore not refer back to it.
    const shell::Context ctx = to_shell_context(built_context());
    EXPECT_EQ(ctx.product_name, "Tabulexa");
    EXPECT_EQ(ctx.identifier, "gr.velquor.tabulexa");
    EXPECT_EQ(ctx.package.name, "Tabulexa");
    EXPECT_EQ(ctx.package.version, "0.8.0");
    EXPECT_EQ(ctx.default_icon.width, 32u);
    EXPECT_EQ(ctx.default_icon.height, 32u);
    // Compares addresses: the shell's icon has to point at the same pixel table that the builder
    // uses, without a copy in between.
    EXPECT_EQ(ctx.default_icon.rgba, window_icon_pixels().data());
    ASSERT_EQ(ctx.windows.size(), 1u);
    const shell::WindowConfig& w = ctx.windows[0];
    EXPECT_EQ(w.label, "main");
    // The builder's kind and value pair arrives here as plain text.
    EXPECT_EQ(w.url, "index.html");
    EXPECT_TRUE(w.create);
    EXPECT_EQ(w.title, "Tabulexa - Accountant Assistant");
    EXPECT_EQ(w.width, 1920);
    EXPECT_EQ(w.height, 1080);
    EXPECT_EQ(w.min_width, 1920);
    EXPECT_EQ(w.min_height, 1080);
    EXPECT_FALSE(w.max_width);
    EXPECT_TRUE(w.maximized);
    EXPECT_FALSE(w.decorations);
    EXPECT_TRUE(w.shadow);
    EXPECT_TRUE(w.resizable);
    EXPECT_TRUE(w.focus);
    EXPECT_TRUE(w.visible);
    EXPECT_FALSE(w.drag_drop_enabled);
    EXPECT_FALSE(w.center);
    // The plugin settings are one object keyed by plugin name, with the updater's members still in
    // their order.
    EXPECT_EQ(ctx.plugin_config.dump().find("{\"updater\":{\"endpoints\":"), 0u);
    EXPECT_TRUE(ctx.authority);
    // Fatal, because the loader is called on the next line.
    ASSERT_TRUE(ctx.serve_asset);
    const shell::AssetResponse page = ctx.serve_asset("/");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.mime_type, "text/html");
    EXPECT_NE(text(page.body).find("<title>Tabulexa - Accountant Assistant</title>"), std::string::npos);
}

// Every file of the front end's build output is a row, byte for byte, and nothing else is.
TEST(AppContextEmbedded, RealTableHoldsExactlyTheBuildOutput) {
    namespace fs = std::filesystem;
    const AppContext ctx = built_context();
    std::map<std::string, std::string> on_disk;
    // The walk also yields folders, which have no row of their own and are skipped.
    for (const auto& e : fs::recursive_directory_iterator(TABULEXA_FRONTEND_OUT)) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        // Turns a file's place on disk into its table key: assets/x.js below the output folder
        // becomes "/assets/x.js", with forward slashes on every platform.
        on_disk.emplace("/" + fs::relative(e.path(), TABULEXA_FRONTEND_OUT).generic_string(), bytes.str());
    }
    std::map<std::string, std::string> embedded;
    // The bytes handed to the callback are the stored, compressed ones and so are ignored; get
    // returns the decompressed content that can be compared with the disk.
    ctx.embedded_files->iterate([&](std::string_view path, std::span<const std::uint8_t>) {
        embedded.emplace(std::string(path), text(*ctx.embedded_files->get(path)));
    });
    // Equality of the maps works both ways: a file without a row, a row without a file and a
    // difference in content all fail.
    EXPECT_EQ(embedded, on_disk);
}

// The table generated from the front end's real build output.
TEST(AppContextEmbedded, RealTableServesTheEntryPageAndHashesItsScripts) {
    const AppContext ctx = built_context();
    const auto& files = *ctx.embedded_files;
    std::set<std::string> scripts;
    std::size_t rows = 0;
    files.iterate([&](std::string_view path, std::span<const std::uint8_t> stored) {
        ++rows;
        EXPECT_TRUE(path.starts_with("/")) << path;
        EXPECT_FALSE(stored.empty()) << path;
        EXPECT_TRUE(files.get(path)) << path;
        if (path.ends_with(".js")) scripts.insert(std::string(path));
    });
    // At the least, the entry page and one script.
    EXPECT_GE(rows, 2u);

    const auto index = files.get("/index.html");
    ASSERT_TRUE(index);
    // Kept in a named string because the match results below hold iterators into it.
    const std::string page = text(*index);
    // The page's module: started by a tag of its own, or by the first screen's script once it is drawn.
    std::smatch main_script;
    // The first group captures the src of a module tag, the second the argument of a dynamic
    // import, and a match fills one of them. The raw string needs its own delimiter because the
    // pattern contains a parenthesis followed by a quote.
    ASSERT_TRUE(std::regex_search(page, main_script,
                                  std::regex(R"re(<script type="module"[^>]* src="([^"]+\.js)"|import\("([^"]+\.js)"\))re")))
        << page;
    const std::string main_path = main_script[1].matched ? main_script[1].str() : main_script[2].str();
    ASSERT_TRUE(scripts.count(main_path)) << main_path;

    const auto hashes = files.script_hashes("/index.html");
    // One hash for each row that ends in .js, whichever of them the page itself names.
    EXPECT_EQ(hashes.size(), scripts.size());
    const std::regex form("'sha256-[A-Za-z0-9+/]{43}='");
    std::set<std::string> values;
    for (const auto& h : hashes) {
        EXPECT_TRUE(std::regex_match(std::string(h.value), form)) << h.value;
        values.insert(std::string(h.value));
    }
    const auto main_bytes = files.get(main_path);
    ASSERT_TRUE(main_bytes);
    // The hash must be that of the decompressed bytes, since those are what the browser receives
    // and checks.
    EXPECT_TRUE(values.count(sha256_source(*main_bytes))) << main_path;

    const shell::AssetResponse js = tabulexa::embedded::serve(files, main_path);
    EXPECT_EQ(js.mime_type, "text/javascript");
    EXPECT_EQ(js.body, *main_bytes);
    // No row has this path, so the entry page answers and the front end can resolve the route
    // itself.
    const shell::AssetResponse route = tabulexa::embedded::serve(files, "/settings/office?tab=1#x");
    EXPECT_EQ(route.mime_type, "text/html");
    EXPECT_EQ(route.body, *index);
}

// The refused texts each break one rule: no host, no scheme, a port above 65535, a space in the
// host, or a scheme that starts with a digit.
TEST(AppContextParsing, UrlsMustBeAbsoluteWithAHost) {
    const auto dev = parse_url_with_host("http://localhost:5173/");
    ASSERT_TRUE(dev);
    EXPECT_EQ(dev->hostname(), "localhost");
    EXPECT_EQ(dev->port, 5173);
    // "localhost:5173" and "mailto:a@b" are URLs, but without a host.
    for (const char* bad : {"localhost:5173", "mailto:a@b", "/index.html", "http://", "http://host:99999/",
                            "http://ho st/", "1http://x/"})
        EXPECT_FALSE(parse_url_with_host(bad)) << bad;
}

// A version text that does not parse stops the build with the unwrap text at the fixed place.
TEST(AppContextFailure, UnparsableVersionStopsTheBuild) {
    // "0.8" ends before the patch number. The last argument 1 overwrites a value that is already
    // set, and the fatal check makes sure the build below really sees this text.
    ASSERT_EQ(setenv("TABULEXA_TEST_VERSION_TEXT", "0.8", 1), 0);
    const auto refused = build_app_context();
    ASSERT_FALSE(refused.ok()) << "the build went through";
    // The message is the fixed place and unwrap text followed by the cause, which the next check
    // expects on its own.
    EXPECT_EQ(refused.error().message,
              "fatal error at src/lib:62:14: called `Result::unwrap()` on an `Err` value: unexpected end of input "
              "while parsing patch version number");
    EXPECT_EQ(refused.error().cause, "unexpected end of input while parsing patch version number");
    // The environment belongs to the whole process, so the text must go before anything else
    // builds a context. The build that follows then has to succeed, which ties the refusal to this
    // variable.
    unsetenv("TABULEXA_TEST_VERSION_TEXT");
    EXPECT_TRUE(build_app_context().ok());
}

}  // namespace
