/*
 * Turns a requested URL into a response by reducing it to a plain path, deriving four table keys
 * from that and taking the first one whose file can be read. Since the entry page is the last key,
 * an unknown path is answered with that page and status 200, not with an error. Pages pass through
 * UTF-8 repair before their type is chosen, so the type is judged on the bytes that are sent.
 */
#include "lib/embedded/serve.hpp"

#include <array>
#include <span>

#include "lib/embedded/content_type.hpp"
#include "text/percent.hpp"
#include "text/utf8.hpp"

namespace tabulexa::embedded {

namespace {

bool is_scheme(std::string_view s) {
    if (s.empty()) return false;
    const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!alpha(s[0])) return false;
    for (char c : s)
        if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    return true;
}

}  // namespace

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
    // This and the query cut come before decoding, so an encoded "%2F", "%3F" or "%23" counts as
    // part of the path.
    if (url.ends_with('/')) url.remove_suffix(1);
    // 2. Percent-decoded, UTF-8 repaired.
    std::string path = text::utf8_lossy(text::percent_decode(url));
    // 3. Empty means the entry page; otherwise one leading "/" goes.
    if (path.empty()) return "index.html";
    if (path.front() == '/') path.erase(0, 1);
    return path;
}

std::string table_key(std::string_view path) {
    std::string key;
    key.reserve(path.size() + 1);
    std::size_t start = 0;
    // The bound includes the size itself: after a final separator one last empty part is read and
    // dropped. "a//./b\c" becomes "/a/b/c".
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
    // For "docs" these are "/docs", "/docs.html", "/docs/index.html" and "/index.html", tried in
    // this order.
    const std::array<std::string, 4> candidates = {
        table_key(path), table_key(path + ".html"), table_key(path + "/index.html"), table_key("index.html")};

    shell::AssetResponse response;
    for (const std::string& key : candidates) {
        auto bytes = files.get(key);
        // Also taken when a row exists but does not decompress; the next key is then tried.
        if (!bytes) continue;
        if (key.ends_with(".html")) {
            const std::string text = text::utf8_lossy({reinterpret_cast<const char*>(bytes->data()), bytes->size()});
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
