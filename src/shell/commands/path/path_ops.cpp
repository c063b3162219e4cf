/*
 * Does path arithmetic on text and finds a user's base directories from the environment. The path
 * functions build on normalize, which works on the segments from split and never touches the disk,
 * so symbolic links are not followed. base_directory reads environment variables, the
 * user-dirs.dirs file or the program's own link, according to the kind asked for. Paths from the
 * environment go through clean, which normalises them and drops trailing slashes, so callers can
 * append "/" and a name.
 */
#include "path_ops.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>

namespace shell::pathops {

namespace {

std::vector<std::string> split(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The loop runs one step past the end so that the last segment is flushed as well. Empty
    // segments are dropped: "a//b/" gives "a" and "b".
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            if (i > start) parts.emplace_back(path.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

std::string_view strip_trailing_slashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

// Unset and empty variables look the same to callers.
std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string home() {
    std::string h = env("HOME");
    return h.empty() ? "/" : h;
}

// An XDG base directory: the variable when it holds an absolute path, else the default.
std::string clean(const std::string& path) { return std::string(strip_trailing_slashes(normalize(path))); }

// A relative value is ignored in favour of the default, so the result does not depend on the
// working directory.
std::string xdg(const char* variable, const char* fallback_under_home) {
    std::string value = env(variable);
    if (!value.empty() && value[0] == '/') return clean(value);
    return clean(home() + "/" + fallback_under_home);
}

// A user directory from user-dirs.dirs (XDG_DOWNLOAD_DIR="$HOME/Downloads"), or the default.
std::string user_dir(const std::string& key, const char* fallback_under_home) {
    // A missing file needs no check: getline fails at once and the default below is used.
    std::ifstream in(xdg("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs");
    std::string line;
    const std::string prefix = "XDG_" + key + "_DIR=";
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) != 0) continue;
        std::string value = line.substr(prefix.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        // Quotes are already gone here, so with a home of /home/u the value "$HOME/Music" becomes
        // /home/u/Music. 5 is the length of $HOME.
        if (value.rfind("$HOME", 0) == 0) value = home() + value.substr(5);
        // A value that is still relative is skipped and the search goes on with later lines.
        if (!value.empty() && value[0] == '/') return clean(value);
    }
    return clean(home() + "/" + fallback_under_home);
}

std::string executable_dir() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    // readlink adds no terminating zero, so the text must be built from the returned length.
    return dirname(std::string_view(buf, static_cast<std::size_t>(n)));
}

}  // namespace

std::string normalize(std::string_view path) {
    if (path.empty()) return ".";
    const bool absolute = path.front() == '/';
    const bool trailing = path.back() == '/';
    std::vector<std::string> out;
    for (auto& part : split(path)) {
        if (part == ".") continue;
        if (part == "..") {
            // ".." cancels the segment before it, unless that is itself a kept "..". With nothing
            // to cancel, a relative path keeps it and an absolute one drops it: "a/../../b" gives
            // "../b", "/../b" gives "/b".
            if (!out.empty() && out.back() != "..") out.pop_back();
            else if (!absolute) out.push_back("..");
            continue;
        }
        out.push_back(part);
    }
    std::string result = absolute ? "/" : "";
    for (std::size_t i = 0; i < out.size(); ++i) result += (i ? "/" : "") + out[i];
    // Reached when everything cancelled out: "a/.." gives "." and "a/../" gives "./", keeping the
    // trailing slash.
    if (result.empty()) return absolute ? "/" : trailing ? "./" : ".";
    if (trailing && result != "/") result += "/";
    return result;
}

// A later absolute part does not start over: {"a", "/b"} gives "a/b". With no non-empty parts the
// result is ".".
std::string join(const std::vector<std::string>& parts) {
    std::string joined;
    for (const auto& part : parts) {
        if (part.empty()) continue;
        if (!joined.empty()) joined += "/";
        joined += part;
    }
    return normalize(joined);
}

std::string resolve(const std::vector<std::string>& parts, const std::string& cwd) {
    std::string resolved;
    // Walks from the last part back to the nearest absolute one, and anything before that is
    // ignored: {"/a", "/c", "d"} gives "/c/d".
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        if (it->empty()) continue;
        resolved = resolved.empty() ? *it : *it + "/" + resolved;
        if (is_absolute(*it)) break;
    }
    // No part was absolute, so cwd goes in front. The result is absolute only if cwd is.
    if (!is_absolute(resolved)) resolved = resolved.empty() ? cwd : cwd + "/" + resolved;
    std::string result = normalize(resolved);
    return std::string(strip_trailing_slashes(result));
}

std::string dirname(std::string_view path) {
    if (path.empty()) return ".";
    path = strip_trailing_slashes(path);
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    // The slash stays in the cut so that "/a" gives "/" rather than an empty text; for "a//b" the
    // cut "a//" is then trimmed to "a".
    std::string_view dir = strip_trailing_slashes(path.substr(0, slash + 1));
    return dir.empty() ? "/" : std::string(dir);
}

std::string basename(std::string_view path, std::string_view ext) {
    path = strip_trailing_slashes(path);
    if (path == "/") return "";
    auto slash = path.rfind('/');
    std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // The extension must be shorter than the name, so ".txt" with ext ".txt" stays whole, while
    // "b.txt" becomes "b".
    if (!ext.empty() && base.size() > ext.size() && base.substr(base.size() - ext.size()) == ext)
        base.remove_suffix(ext.size());
    return std::string(base);
}

std::string extname(std::string_view path) {
    std::string base = basename(path);
    auto dot = base.rfind('.');
    // A leading dot marks a hidden name, not an extension: ".profile" gives "", "a.tar.gz" gives
    // ".gz".
    if (dot == std::string::npos || dot == 0) return "";
    return base.substr(dot);
}

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

tabulexa::Result<std::string> base_directory(std::string_view kind, const std::string& identifier) {
    const std::string data = xdg("XDG_DATA_HOME", ".local/share");
    const std::string config = xdg("XDG_CONFIG_HOME", ".config");
    const std::string cache = xdg("XDG_CACHE_HOME", ".cache");
    // Maps a kind to the middle of its XDG_..._DIR key and to the default folder under home. The
    // keys are views of string literals, so keeping the map static is fine.
    static const std::map<std::string_view, std::pair<const char*, const char*>> user_dirs = {
        {"Audio", {"MUSIC", "Music"}},         {"Desktop", {"DESKTOP", "Desktop"}},
        {"Document", {"DOCUMENTS", "Documents"}}, {"Download", {"DOWNLOAD", "Downloads"}},
        {"Picture", {"PICTURES", "Pictures"}},  {"Public", {"PUBLICSHARE", "Public"}},
        {"Template", {"TEMPLATES", "Templates"}}, {"Video", {"VIDEOS", "Videos"}},
    };
    // These kinds are answered from the user-dirs.dirs file; the kinds below are derived from the
    // three roots or looked up separately.
    if (auto it = user_dirs.find(kind); it != user_dirs.end()) return user_dir(it->second.first, it->second.second);
    if (kind == "AppLocalData" || kind == "AppData") return data + "/" + identifier;
    if (kind == "AppConfig") return config + "/" + identifier;
    if (kind == "AppCache") return cache + "/" + identifier;
    if (kind == "AppLog") return data + "/" + identifier + "/logs";
    if (kind == "Data" || kind == "LocalData") return data;
    if (kind == "Config") return config;
    if (kind == "Cache") return cache;
    if (kind == "Font") return data + "/fonts";
    if (kind == "Home") return clean(home());
    if (kind == "Temp") {
        std::string tmp = env("TMPDIR");
        return clean(!tmp.empty() && tmp[0] == '/' ? tmp : "/tmp");
    }
    if (kind == "Runtime") {
        std::string runtime = env("XDG_RUNTIME_DIR");
        if (!runtime.empty() && runtime[0] == '/') return clean(runtime);
        // Unlike the other variables, this one has no default to fall back on, so the caller gets
        // an error.
        return tabulexa::fail("the runtime directory is not set (XDG_RUNTIME_DIR)");
    }
    if (kind == "Executable" || kind == "Resource") {
        std::string dir = executable_dir();
        if (!dir.empty()) return dir;
        return tabulexa::fail("the program's directory cannot be read");
    }
    return tabulexa::fail("unknown base directory: " + std::string(kind));
}

}  // namespace shell::pathops
