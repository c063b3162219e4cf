#include "lib/embedded/serve.hpp"

#include <array>
#include <span>

#include "lib/embedded/content_type.hpp"

namespace tabulexa::embedded {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_scheme(std::string_view s) {
    if (s.empty()) return false;
    const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!alpha(s[0])) return false;
    for (char c : s)
        if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    return true;
}

}  // namespace

std::string utf8_lossy(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    std::size_t i = 0;
    const std::size_t n = in.size();
    while (i < n) {
        const auto b = static_cast<unsigned char>(in[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        std::size_t need = 0;
        unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
        } else if (b == 0xE0) {
            need = 2, lo = 0xA0;
        } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
            need = 2;
        } else if (b == 0xED) {
            need = 2, hi = 0x9F;
        } else if (b == 0xF0) {
            need = 3, lo = 0x90;
        } else if (b >= 0xF1 && b <= 0xF3) {
            need = 3;
        } else if (b == 0xF4) {
            need = 3, hi = 0x8F;
        } else {
            out += kReplacement;
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool ok = true;
        for (std::size_t k = 0; k < need; ++k, ++j) {
            if (j >= n) {
                ok = false;
                break;
            }
            const auto c = static_cast<unsigned char>(in[j]);
            const unsigned char l = k == 0 ? lo : 0x80, h = k == 0 ? hi : 0xBF;
            if (c < l || c > h) {
                ok = false;
                break;
            }
        }
        if (ok) {
            out.append(in.substr(i, need + 1));
        } else {
            out += kReplacement;  // the maximal subpart i..j-1; the offending byte is read again
        }
        i = j;
    }
    return out;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::string requested_path(std::string_view url) {
    // 1. Up to the first "?" or "#", without the origin, without one trailing "/".
    url = url.substr(0, url.find_first_of("?#"));
    if (!url.starts_with('/')) {
        const std::size_t sep = url.find("://");
        if (sep != std::string_view::npos && is_scheme(url.substr(0, sep))) {
            const std::size_t path_at = url.find('/', sep + 3);
            url = path_at == std::string_view::npos ? std::string_view{} : url.substr(path_at);
        }
    }
    if (url.ends_with('/')) url.remove_suffix(1);
    // 2. Percent-decoded, UTF-8 repaired.
    std::string path = utf8_lossy(percent_decode(url));
    // 3. Empty means the entry page; otherwise one leading "/" goes.
    if (path.empty()) return "index.html";
    if (path.front() == '/') path.erase(0, 1);
    return path;
}

std::string table_key(std::string_view path) {
    std::string key;
    key.reserve(path.size() + 1);
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (!part.empty() && part != ".") {
            key.push_back('/');
            key.append(part);
        }
        start = end + 1;
    }
    if (key.empty()) key.push_back('/');
    return key;
}

shell::AssetResponse serve(const AssetSource& files, std::string_view url) {
    const std::string path = requested_path(url);
    const std::array<std::string, 4> candidates = {
        table_key(path), table_key(path + ".html"), table_key(path + "/index.html"), table_key("index.html")};

    shell::AssetResponse response;
    for (const std::string& key : candidates) {
        auto bytes = files.get(key);
        if (!bytes) continue;
        if (key.ends_with(".html")) {
            const std::string text = utf8_lossy({reinterpret_cast<const char*>(bytes->data()), bytes->size()});
            bytes->assign(text.begin(), text.end());
        }
        response.status = 200;
        response.mime_type = std::string(content_type(path, *bytes));
        response.body = std::move(*bytes);
        return response;
    }
    // Only a table without "/index.html" gets here.
    response.status = 404;
    response.mime_type = "text/plain";
    return response;
}

}  // namespace tabulexa::embedded
