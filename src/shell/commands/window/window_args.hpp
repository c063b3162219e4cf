// Arguments of the window, web-view and event commands.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "result/result.hpp"
#include "shell/app.hpp"
#include "shell/context.hpp"

namespace shell::windows {

inline constexpr const char* kKnowledgeBaseLabel = "knowledge-base-window";

struct CreateRequest {
    WindowConfig config;
    WindowOptions options;
};

// Reads `options` (or the arguments themselves when there is no `options` member) of
// create / create_webview_window. An error when they do not describe a window.
tabulexa::Result<CreateRequest> parse_create(const nlohmann::json& args);

// The `label` argument, or the calling window's label when absent. An error when not a text.
tabulexa::Result<std::string> target_label(const nlohmann::json& args, const std::string& caller);

// Whether `url` opens a page of the application's own origin (a path, a relative address or our
// scheme). Outside http(s) addresses are not; other schemes are refused by parse_create.
bool is_app_url(const std::string& url);

}  // namespace shell::windows
