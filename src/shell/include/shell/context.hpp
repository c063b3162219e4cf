// What the program hands the shell at start: configuration, identity, icon, permissions, assets.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace shell {

class PermissionAuthority;  // acl.hpp

// One window the shell creates at start when `create` is on.
struct WindowConfig {
    std::string label = "main";
    std::string url = "index.html";
    bool create = true;
    std::string title;
    double width = 800, height = 600;
    std::optional<double> min_width, min_height;
    std::optional<double> max_width, max_height;
    bool maximized = false;
    bool decorations = true;
    bool shadow = true;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool focus = true;
    bool visible = true;
    bool drag_drop_enabled = true;  // false: the page handles drag and drop itself
    bool center = false;
};

struct PackageInfo {
    std::string name;     // "Tabulexa"
    std::string version;  // "0.8.0"
};

struct Icon {
    std::uint32_t width = 0, height = 0;
    const std::uint8_t* rgba = nullptr;  // width * height * 4 bytes, static storage
};

// One answer of the application's own origin.
struct AssetResponse {
    int status = 200;
    std::string mime_type;
    std::vector<std::uint8_t> body;
    std::vector<std::pair<std::string, std::string>> headers;
};

struct Context {
    std::string product_name;  // window-independent display name
    std::string identifier;    // "gr.velquor.tabulexa"
    PackageInfo package;
    Icon default_icon;
    std::vector<WindowConfig> windows;
    nlohmann::ordered_json plugin_config = nlohmann::ordered_json::object();  // per plugin name
    std::shared_ptr<PermissionAuthority> authority;
    // Serves a request path of the application's own origin ("/", "/index.html", "/assets/x.js").
    std::function<AssetResponse(std::string_view path)> serve_asset;
};

}  // namespace shell
