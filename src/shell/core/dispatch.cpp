/*
 * Takes a page's message from text to a command handler. parse_call checks and decodes the text,
 * classify_origin judges the sender from its address and the key result, and dispatch picks the
 * handler. Names starting with "plugin:" pass the access lookup and go to a command group; other
 * names go to the application's own handler. Failures in dispatch, exceptions included, become
 * rejections of the reply.
 */
#include "dispatch.hpp"

#include <array>
#include <random>

#include "shell/acl.hpp"
#include "shell/outside_json.hpp"
#include "text/base64.hpp"
#include "text/hex.hpp"

namespace shell::core {

bool is_app_page(std::string_view uri) {
    if (!uri.starts_with(kAppOrigin)) return false;
    std::string_view rest = uri.substr(kAppOrigin.size());
    // The origin must end where the match ends; an address that merely continues it with other
    // characters, such as a longer host name, is not an app page.
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::string app_url(std::string_view url) {
    auto colon = url.find(':');
    if (colon != std::string_view::npos && colon > 0) {
        bool scheme = true;
        for (std::size_t i = 0; i < colon; ++i) {
            char c = url[i];
            bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                      (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
            if (!ok) scheme = false;
        }
        if (scheme) return std::string(url);
    }
    while (!url.empty() && url.front() == '/') url.remove_prefix(1);
    return std::string(kAppOrigin) + "/" + std::string(url);
}

std::string make_key() {
    std::random_device device;
    static constexpr char hex[] = "0123456789abcdef";
    std::string key;
    // Eight words of eight hex digits each give a key of 64 characters.
    for (int i = 0; i < 8; ++i) {
        std::uint32_t word = device();
        for (int j = 0; j < 8; ++j, word >>= 4) key.push_back(hex[word & 0xF]);
    }
    return key;
}

namespace {

// The code unit of a "\uXXXX" escape starting at `at`, or -1.
int escaped_unit(std::string_view text, std::size_t at) {
    // `at` may lie beyond the end, as when the caller looks for a second escape after the last
    // one; the length test comes first for that reason.
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
    int unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const int d = tabulexa::text::hex_value(text[i]);
        if (d < 0) return -1;
        unit = unit * 16 + d;
    }
    return unit;
}

}  // namespace

std::string repair_unpaired_surrogates(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!in_string) {
            if (c == '"') in_string = true;
            out += c;
            continue;
        }
        if (c == '"') {
            in_string = false;
            out += c;
            continue;
        }
        if (c != '\\' || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        const int unit = escaped_unit(text, i);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const int next = escaped_unit(text, i + 6);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                // Both escapes are copied together, 12 characters; `i` advances by 11 because the
                // loop adds one more.
                out.append(text.substr(i, 12));
                i += 11;
            } else {
                out += "\\ufffd";
                i += 5;
            }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            out += "\\ufffd";
            i += 5;
        } else {
            out.append(text.substr(i, 2));  // any other escape, kept as it is
            i += 1;
        }
    }
    return out;
}

tabulexa::Result<ParsedCall> parse_call(std::string_view text, std::string_view key) {
    // Measured on the raw text, so a message nested too deeply is refused before any value is
    // built from it.
    if (json_nesting_depth(text) > kMaxJsonDepth) {
        return tabulexa::fail("invalid IPC message: nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    }
    auto parsed = parse_outside_json(repair_unpaired_surrogates(text));
    if (!parsed || !parsed->is_object()) {
        return tabulexa::fail("invalid IPC message: not a JSON object");
    }
    Json message = std::move(parsed).value();
    auto cmd = message.find("cmd");
    if (cmd == message.end() || !cmd->is_string()) {
        return tabulexa::fail("invalid IPC message: no command name");
    }
    ParsedCall call;
    call.command = cmd->get<std::string>();
    auto sent_key = message.find("key");
    // An empty expected key is never compared, so it cannot match an empty key in the message.
    if (sent_key != message.end() && sent_key->is_string() && !key.empty()) {
        const std::string& k = sent_key->get_ref<const std::string&>();
        // Constant-time comparison of equal-length keys.
        unsigned diff = k.size() == key.size() ? 0u : 1u;
        // Runs over the shorter length without stopping at a difference; unequal lengths have
        // already set `diff`.
        for (std::size_t i = 0; i < k.size() && i < key.size(); ++i)
            diff |= static_cast<unsigned char>(k[i]) ^ static_cast<unsigned char>(key[i]);
        call.key_ok = diff == 0;
    }
    auto reply = message.find("reply");
    call.takes_body = reply != message.end() && *reply == "body";
    auto kind = message.find("kind");
    auto body = message.find("body");
    // Only this kind is decoded from base64; with another kind or none, the body stays the JSON
    // value that was sent.
    if (kind != message.end() && *kind == "bytes") {
        if (body == message.end() || !body->is_string()) {
            return tabulexa::fail("invalid IPC message: bytes payload is not base64 text");
        }
        auto bytes = tabulexa::text::base64_decode(body->get_ref<const std::string&>());
        if (!bytes) {
            return tabulexa::fail("invalid IPC message: bytes payload is not base64 text");
        }
        call.payload = Bytes(bytes->begin(), bytes->end());
    } else if (body != message.end()) {
        call.payload = std::move(*body);
    }
    return call;
}

CallOrigin classify_origin(std::string_view page_uri, bool key_ok) {
    CallOrigin origin;
    origin.url = std::string(page_uri);
    // Both conditions are needed: the right key from a page outside the app origin is still
    // Remote.
    origin.kind = key_ok && is_app_page(page_uri) ? CallOrigin::Kind::Local : CallOrigin::Kind::Remote;
    return origin;
}

namespace {

const CommandHandler* find_command(const std::vector<Plugin>& groups, std::string_view group,
                                   std::string_view name) {
    for (const Plugin& plugin : groups) {
        if (plugin.name != group) continue;
        auto it = plugin.commands.find(std::string(name));
        // A name registered with an empty function is passed over, and the search goes on in later
        // groups of the same name. The pointer returned is valid only while `groups` is unchanged.
        if (it != plugin.commands.end() && it->second) return &it->second;
    }
    return nullptr;
}

}  // namespace

void dispatch(App& app, const std::vector<Plugin>& groups, const InvokeHandler& handler,
              Invocation invocation, Reply reply) {
    const std::string name = invocation.command;
    try {
        static constexpr std::string_view prefix = "plugin:";
        if (std::string_view(name).starts_with(prefix)) {
            const auto& authority = app.context().authority;
            ResolvedAccess access;
            // Access is decided before the command is looked up, so a name that is not allowed
            // gets the same answer whether or not it exists.
            if (authority) access = authority->lookup_access(name, invocation.window_label, invocation.origin);
            if (!access.allowed) {
                reply.reject("Command " + name + " not allowed by ACL");
                return;
            }
            std::string_view rest = std::string_view(name).substr(prefix.size());
            // "plugin:window|title" splits into the group "window" and the command "title";
            // without a bar the command counts as not found.
            auto bar = rest.find('|');
            const CommandHandler* command =
                bar == std::string_view::npos ? nullptr : find_command(groups, rest.substr(0, bar), rest.substr(bar + 1));
            if (!command) {
                reply.reject("Command " + name + " not found");
                return;
            }
            // The handler receives the scopes found by the lookup through the invocation, so they
            // must be set before the call.
            invocation.allow_scopes = std::move(access.allow_scopes);
            invocation.deny_scopes = std::move(access.deny_scopes);
            (*command)(app, invocation, reply);
            return;
        }
        // The application's handler reports an unknown name by returning false.
        if (!handler || !handler(app, invocation, reply)) {
            reply.reject("Command " + name + " not found");
        }
    } catch (const std::exception& e) {
        // The exception's own text reaches the caller; anything thrown that is not a
        // std::exception has no text to read and gets a general message.
        reply.reject(e.what());
    } catch (...) {
        reply.reject("Command " + name + " failed");
    }
}

}  // namespace shell::core
