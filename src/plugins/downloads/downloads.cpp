#include "plugins/downloads.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

#include <nlohmann/json.hpp>

namespace plugins {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxNameBytes = 200;  // room for " (N)" within the 255 bytes of a name
constexpr std::size_t kMaxExtensionBytes = 16;
constexpr std::size_t kMaxTailBytes = 40;

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The first `bytes` bytes of `text`, or fewer so that no UTF-8 character is split.
std::string_view head_of(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    while (bytes > 0 && continuation(text[bytes])) --bytes;
    return text.substr(0, bytes);
}

}  // namespace

std::string sanitize_download_name(std::string_view suggested) {
    std::string out;
    for (unsigned char c : suggested) {
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') continue;
        out += static_cast<char>(c);
    }
    // Leading dots would hide the file (or name "." and ".."); surrounding blanks are noise.
    while (!out.empty() && (out.front() == '.' || out.front() == ' ')) out.erase(0, 1);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    if (out.size() > kMaxNameBytes) {
        // Keep the extension and the last "-part" before it ("-report"); cut what precedes.
        std::string_view name = out;
        std::string_view ext;
        if (auto dot = name.rfind('.'); dot != std::string_view::npos && dot > 0 && name.size() - dot <= kMaxExtensionBytes &&
                                       name.substr(dot).find(' ') == std::string_view::npos)
            ext = name.substr(dot);
        std::string_view stem = name.substr(0, name.size() - ext.size());
        std::string_view tail;
        if (auto dash = stem.rfind('-'); dash != std::string_view::npos && dash > 0 && stem.size() - dash <= kMaxTailBytes)
            tail = stem.substr(dash);
        std::string_view head = head_of(stem.substr(0, stem.size() - tail.size()), kMaxNameBytes - ext.size() - tail.size());
        while (!head.empty() && head.back() == ' ') head.remove_suffix(1);
        out = std::string(head) + std::string(tail) + std::string(ext);
    }
    return out.empty() ? "download" : out;
}

tabulexa::Result<fs::path> reserve_download_path(const fs::path& dir, const std::string& name) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return tabulexa::fail("cannot create " + dir.string() + ": " + ec.message());
    const auto dot = name.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
    for (int i = 0; i < 10000; ++i) {
        fs::path candidate = dir / (i == 0 ? name : stem + " (" + std::to_string(i) + ")" + ext);
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        if (errno != EEXIST) return tabulexa::fail("cannot create " + candidate.string() + ": " + std::strerror(errno));
    }
    return tabulexa::fail("no free file name for " + name + " in " + dir.string());
}

std::string download_failed_script(const std::string& name, const std::string& reason) {
    const nlohmann::json detail = {{"name", name}, {"reason", reason}};
    return "window.dispatchEvent(new CustomEvent('" + std::string(kDownloadFailedEvent) +
           "', { detail: " + detail.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + " }));";
}

std::string download_notice_script(std::string_view suggested, const fs::path& path) {
    const nlohmann::json detail = {{"suggested", std::string(suggested)},
                                {"name", path.filename().string()},
                                {"directory", path.parent_path().string()}};
    return "window.dispatchEvent(new CustomEvent('tabulexa:download', { detail: " +
           detail.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + " }));";
}

}  // namespace plugins
