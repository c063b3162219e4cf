// Arguments of the window, web-view and event commands.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/app.hpp"
#include "shell/context.hpp"

namespace shell::windows {

inline constexpr const char* kKnowledgeBaseLabel = "knowledge-base-window";

struct CreateRequest {
    WindowConfig config;
    WindowOptions options;
};

// Reads `options` (or the arguments themselves when there is no `options` member) of
// create / create_webview_window. The error text when they do not describe a window.
std::optional<CreateRequest> parse_create(const nlohmann::json& args, std::string* error);

// The `label` argument, or the calling window's label when absent. Error when not a text.
std::optional<std::string> target_label(const nlohmann::json& args, const std::string& caller, std::string* error);

// Whether `url` opens a page of the application's own origin (a path, a relative address or our
// scheme). Outside http(s) addresses are not; other schemes are refused by parse_create.
bool is_app_url(const std::string& url);

}  // namespace shell::windows
