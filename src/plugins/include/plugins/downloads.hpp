// Page downloads into the XDG download directory, window.print() and outside links.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "shell/app.hpp"

namespace plugins {

// A suggested file name made safe: path separators, ".." and control characters removed,
// surrounding blanks and dots trimmed; "download" when nothing is left.
std::string sanitize_download_name(std::string_view suggested);

// Reserves `name` in `dir` (created if needed), or "stem (1).ext", "stem (2).ext", ...
// when taken, by creating the empty file exclusively. Throws std::runtime_error.
std::filesystem::path reserve_download_path(const std::filesystem::path& dir, const std::string& name);

// The user's download directory (XDG user dirs, else ~/Downloads).
std::filesystem::path download_directory();

// Whether a navigation to `uri` goes to the desktop's default handler: schemes other than
// ours, http(s), data, blob, about, and never file: or javascript:.
bool goes_to_default_handler(std::string_view uri);

// Hooks the web context and every window's web view: downloads, printing, outside links.
shell::Plugin downloads_plugin();

}  // namespace plugins
