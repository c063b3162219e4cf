#include "window_args.hpp"

#include <cctype>

#include "event_bus.hpp"

namespace shell::windows {

namespace {

std::string scheme_of(const std::string& url) {
    // RFC 3986 scheme: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
    if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return "";
    for (std::size_t i = 1; i < url.size(); ++i) {
        char c = url[i];
        if (c == ':') {
            std::string s = url.substr(0, i);
            for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            return s;
        }
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return "";
    }
    return "";
}

bool read_bool(const nlohmann::json& o, const char* key, bool& out, std::string* error) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return true;
    if (!it->is_boolean()) {
        *error = std::string("invalid window option `") + key + "`: expected a boolean";
        return false;
    }
    out = it->get<bool>();
    return true;
}

bool read_number(const nlohmann::json& o, const char* key, double& out, std::string* error) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return true;
    if (!it->is_number() || it->get<double>() < 0) {
        *error = std::string("invalid window option `") + key + "`: expected a non-negative number";
        return false;
    }
    out = it->get<double>();
    return true;
}

bool read_optional(const nlohmann::json& o, const char* key, std::optional<double>& out, std::string* error) {
    if (!o.contains(key) || o[key].is_null()) return true;
    double v = 0;
    if (!read_number(o, key, v, error)) return false;
    out = v;
    return true;
}

}  // namespace

bool is_app_url(const std::string& url) {
    std::string s = scheme_of(url);
    return s.empty() || s == "tabulexa";
}

std::optional<CreateRequest> parse_create(const nlohmann::json& args, std::string* error) {
    if (!args.is_object()) {
        *error = "invalid args: expected an object with `options`";
        return std::nullopt;
    }
    const nlohmann::json& o = args.contains("options") && args["options"].is_object() ? args["options"] : args;
    CreateRequest r;
    WindowConfig& c = r.config;
    c.create = true;
    auto label = o.find("label");
    if (label == o.end() || !label->is_string() || !valid_label(label->get<std::string>())) {
        *error = "invalid window label: a label is letters, digits, \"-\", \"/\", \":\" and \"_\"";
        return std::nullopt;
    }
    c.label = label->get<std::string>();
    if (auto url = o.find("url"); url != o.end() && !url->is_null()) {
        if (!url->is_string()) {
            *error = "invalid window option `url`: expected a text";
            return std::nullopt;
        }
        c.url = url->get<std::string>();
        if (c.url.empty()) c.url = "index.html";
    }
    std::string scheme = scheme_of(c.url);
    if (!scheme.empty() && scheme != "http" && scheme != "https" && scheme != "tabulexa") {
        *error = "invalid window option `url`: scheme " + scheme + " not allowed";
        return std::nullopt;
    }
    if (auto title = o.find("title"); title != o.end() && !title->is_null()) {
        if (!title->is_string()) {
            *error = "invalid window option `title`: expected a text";
            return std::nullopt;
        }
        c.title = title->get<std::string>();
    }
    if (!read_number(o, "width", c.width, error) || !read_number(o, "height", c.height, error) ||
        !read_optional(o, "minWidth", c.min_width, error) || !read_optional(o, "minHeight", c.min_height, error) ||
        !read_optional(o, "maxWidth", c.max_width, error) || !read_optional(o, "maxHeight", c.max_height, error) ||
        !read_bool(o, "decorations", c.decorations, error) || !read_bool(o, "resizable", c.resizable, error) ||
        !read_bool(o, "maximizable", c.maximizable, error) || !read_bool(o, "minimizable", c.minimizable, error) ||
        !read_bool(o, "closable", c.closable, error) || !read_bool(o, "maximized", c.maximized, error) ||
        !read_bool(o, "visible", c.visible, error) || !read_bool(o, "focus", c.focus, error) ||
        !read_bool(o, "center", c.center, error) || !read_bool(o, "shadow", c.shadow, error) ||
        !read_bool(o, "dragDropEnabled", c.drag_drop_enabled, error))
        return std::nullopt;
    if (c.width <= 0 || c.height <= 0) {
        *error = "invalid window size: width and height must be above 0";
        return std::nullopt;
    }
    // Outside sites never get the bridge; the knowledge base always shows a system frame.
    r.options.bridge = is_app_url(c.url) && c.label != kKnowledgeBaseLabel;
    if (c.label == kKnowledgeBaseLabel) c.decorations = true;
    return r;
}

std::optional<std::string> target_label(const nlohmann::json& args, const std::string& caller, std::string* error) {
    if (!args.is_object()) return caller;
    auto it = args.find("label");
    if (it == args.end() || it->is_null()) return caller;
    if (!it->is_string()) {
        *error = "invalid args `label`: expected a text";
        return std::nullopt;
    }
    return it->get<std::string>();
}

}  // namespace shell::windows
