// Platform-free part of the IPC transport: message decoding, origin classification, routing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "result/result.hpp"
#include "shell/app.hpp"
#include "shell/ipc.hpp"

namespace shell::core {

inline constexpr std::string_view kScheme = "tabulexa";
inline constexpr std::string_view kAppOrigin = "tabulexa://localhost";

// True for a page of the application's own origin ("tabulexa://localhost/...").
bool is_app_page(std::string_view uri);

// The address a window loads for a configured url: absolute URLs stay as they are, anything
// else is a path of our origin ("index.html" -> "tabulexa://localhost/index.html").
std::string app_url(std::string_view url);

// A random per-start key (hex), built into the page script and checked on every call.
std::string make_key();

struct ParsedCall {
    std::string command;
    bool key_ok = false;
    bool takes_body = false;  // the page asked for a reply body as it is ("reply": "body")
    std::variant<Json, Bytes> payload = Json::object();
};

// The JSON text with every escaped unpaired surrogate ("\\ud800" without its partner) replaced
// by "\\ufffd", so that such text arguments arrive as U+FFFD instead of failing the parse.
std::string repair_unpaired_surrogates(std::string_view text);

// Decodes one message of the page script, or gives the reason it is not one.
tabulexa::Result<ParsedCall> parse_call(std::string_view text, std::string_view key);

// Local only for a call that carries the start key from a page of our own origin.
CallOrigin classify_origin(std::string_view page_uri, bool key_ok);

// Routes one call: "plugin:<group>|<command>" through the permission authority to the command
// groups, everything else to the program's handler. Always ends in exactly one reply.
void dispatch(App& app, const std::vector<Plugin>& groups, const InvokeHandler& handler,
              Invocation invocation, Reply reply);

}  // namespace shell::core
