// Everything the program knows about itself before its first window exists, built once at
// start on a thread of its own and then handed to the shell.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/context/built_in_config.hpp"
#include "lib/context/parsing.hpp"
#include "lib/embedded/embedded_files.hpp"
#include "shell/acl.hpp"
#include "shell/context.hpp"

namespace tabulexa::context {

inline constexpr std::string_view kProductName = "Tabulexa";
inline constexpr std::string_view kVersionText = "0.8.0";
inline constexpr std::string_view kIdentifier = "gr.velquor.tabulexa";
inline constexpr std::string_view kMainWindowTitle = "Tabulexa - Accountant Assistant";
inline constexpr std::string_view kDevUrl = "http://localhost:5173/";

struct AppPackageInfo {
    std::string name;
    SemVer version;
    std::string_view authors;       // fixed texts of the program image
    std::string_view description;
    std::string_view package_name;
};

// 32 x 32 pixels, rows top to bottom, RGBA with straight alpha; refers to the program image.
struct WindowIcon {
    std::span<const std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct AppContext {
    BuiltInConfig config;
    AppPackageInfo package_info;
    std::optional<std::span<const std::uint8_t>> app_icon;
    std::optional<WindowIcon> default_window_icon;
    std::shared_ptr<shell::PermissionTable> permission_table;  // null until the tables are linked
    std::shared_ptr<embedded::AssetSource> embedded_files;
    std::optional<std::vector<std::string>> plugin_scripts;
};

// Builds the record from constants. A constant that does not parse stops the build: the error's
// message is the one line for standard error, "fatal error at src/lib:62:14: called
// `Result::unwrap()` on an `Err` value: " + the parse error, and its cause the parse error alone;
// the context thread writes it, then start-up ends with status 101.
// In test builds, TABULEXA_TEST_VERSION_TEXT replaces the version text that is parsed.
Result<AppContext> build_app_context();

// The 32 x 32 RGBA pixels of the program's icon (4096 bytes), generated from its drawing.
std::span<const std::uint8_t, 4096> window_icon_pixels();

// Hands the record to the shell: windows, identity, icon, plugin settings, permission
// authority and the page loader of the application's origin.
shell::Context to_shell_context(AppContext context);

// One window definition as the shell creates it.
shell::WindowConfig to_window_config(const WindowDefinition& definition);

}  // namespace tabulexa::context

// Short names for the start-up code.
using tabulexa::context::AppContext;
using tabulexa::context::build_app_context;
