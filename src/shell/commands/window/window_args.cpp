/*
 * Turns the JSON arguments of window commands into a checked CreateRequest or a window label.
 * parse_create starts from the WindowConfig defaults, overwrites the options that are present and
 * stops at the first bad one, so a caller gets either a full request or an error. The scheme of
 * the address decides both whether the window may be created and whether its page gets the bridge.
 * The small readers share one rule: an absent or null option leaves the default alone.
 */
#include "window_args.hpp"

#include <cctype>

#include "event_bus.hpp"

namespace shell::windows {

namespace {

std::string scheme_of(const std::string& url) {
    // RFC 3986 scheme: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
    if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return "";
    // Starts at 1 because the first character has already been checked, under a stricter rule: it
    // must be a letter.
    for (std::size_t i = 1; i < url.size(); ++i) {
        char c = url[i];
        if (c == ':') {
            std::string s = url.substr(0, i);
            // The cast to unsigned char is required: tolower, like isalpha and isalnum, is
            // undefined for negative char values, which UTF-8 bytes can be.
            for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            return s;
        }
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return "";
    }
    // No colon at all, as in "index", so this is a relative address.
    return "";
}

tabulexa::Outcome read_bool(const nlohmann::json& o, const char* key, bool& out) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return tabulexa::Unit{};
    if (!it->is_boolean()) return tabulexa::fail(std::string("invalid window option `") + key + "`: expected a boolean");
    out = it->get<bool>();
    return tabulexa::Unit{};
}

// Accepts 0 and refuses anything below it; parse_create adds the stricter check for width and
// height.
tabulexa::Outcome read_number(const nlohmann::json& o, const char* key, double& out) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return tabulexa::Unit{};
    if (!it->is_number() || it->get<double>() < 0)
        return tabulexa::fail(std::string("invalid window option `") + key + "`: expected a non-negative number");
    out = it->get<double>();
    return tabulexa::Unit{};
}

tabulexa::Outcome read_optional(const nlohmann::json& o, const char* key, std::optional<double>& out) {
    if (!o.contains(key) || o[key].is_null()) return tabulexa::Unit{};
    // Reads into a local first, so `out` stays empty unless a valid number was given. An empty
    // optional thus means no limit was asked for, which differs from a limit of 0.
    double v = 0;
    if (auto read = read_number(o, key, v); !read) return read;
    out = v;
    return tabulexa::Unit{};
}

}  // namespace

bool is_app_url(const std::string& url) {
    std::string s = scheme_of(url);
    return s.empty() || s == "tabulexa";
}

tabulexa::Result<CreateRequest> parse_create(const nlohmann::json& args) {
    if (!args.is_object()) {
        return tabulexa::fail("invalid args: expected an object with `options`");
    }
    // Both branches are const lvalues, so `o` refers into `args` without a copy and must not
    // outlive it. An `options` member that is not an object is passed over, and the arguments
    // themselves are read instead.
    const nlohmann::json& o = args.contains("options") && args["options"].is_object() ? args["options"] : args;
    CreateRequest r;
    WindowConfig& c = r.config;
    c.create = true;
    auto label = o.find("label");
    if (label == o.end() || !label->is_string() || !valid_label(label->get<std::string>())) {
        return tabulexa::fail("invalid window label: a label is letters, digits, \"-\", \"/\", \":\" and \"_\"");
    }
    c.label = label->get<std::string>();
    if (auto url = o.find("url"); url != o.end() && !url->is_null()) {
        if (!url->is_string()) {
            return tabulexa::fail("invalid window option `url`: expected a text");
        }
        c.url = url->get<std::string>();
        // An empty text opens the start page, while an absent or null url keeps the default of
        // WindowConfig.
        if (c.url.empty()) c.url = "index.html";
    }
    std::string scheme = scheme_of(c.url);
    if (!scheme.empty() && scheme != "http" && scheme != "https" && scheme != "tabulexa") {
        return tabulexa::fail("invalid window option `url`: scheme " + scheme + " not allowed");
    }
    if (auto title = o.find("title"); title != o.end() && !title->is_null()) {
        if (!title->is_string()) {
            return tabulexa::fail("invalid window option `title`: expected a text");
        }
        c.title = title->get<std::string>();
    }
    // Each pair ties a JSON key to the field it fills; a new option of the same type needs only
    // another pair.
    for (auto [key, out] : {std::pair{"width", &c.width}, std::pair{"height", &c.height}})
        if (auto read = read_number(o, key, *out); !read) return read.error();
    for (auto [key, out] : {std::pair{"minWidth", &c.min_width}, std::pair{"minHeight", &c.min_height},
                            std::pair{"maxWidth", &c.max_width}, std::pair{"maxHeight", &c.max_height}})
        if (auto read = read_optional(o, key, *out); !read) return read.error();
    for (auto [key, out] : {std::pair{"decorations", &c.decorations}, std::pair{"resizable", &c.resizable},
                            std::pair{"maximizable", &c.maximizable}, std::pair{"minimizable", &c.minimizable},
                            std::pair{"closable", &c.closable}, std::pair{"maximized", &c.maximized},
                            std::pair{"visible", &c.visible}, std::pair{"focus", &c.focus},
                            std::pair{"center", &c.center}, std::pair{"shadow", &c.shadow},
                            std::pair{"dragDropEnabled", &c.drag_drop_enabled}})
        if (auto read = read_bool(o, key, *out); !read) return read.error();
    // Needed although read_number has run: it lets 0 through, so {"width":0} is stopped here.
    if (c.width <= 0 || c.height <= 0) {
        return tabulexa::fail("invalid window size: width and height must be above 0");
    }
    // Outside sites never get the bridge; the knowledge base always shows a system frame.
    r.options.bridge = is_app_url(c.url) && c.label != kKnowledgeBaseLabel;
    // Must come after the option loop, or `decorations: false` from the caller would win.
    if (c.label == kKnowledgeBaseLabel) c.decorations = true;
    return r;
}

tabulexa::Result<std::string> target_label(const nlohmann::json& args, const std::string& caller) {
    // Arguments that are not an object count as having no label, so the command applies to the
    // calling window.
    if (!args.is_object()) return caller;
    auto it = args.find("label");
    if (it == args.end() || it->is_null()) return caller;
    if (!it->is_string()) return tabulexa::fail("invalid args `label`: expected a text");
    return it->get<std::string>();
}

}  // namespace shell::windows
