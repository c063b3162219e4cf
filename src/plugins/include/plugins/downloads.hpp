// Page downloads into the XDG download directory, window.print() and outside links.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "result/result.hpp"
#include "shell/app.hpp"

namespace plugins {

// A suggested file name made safe: path separators and control characters removed, leading
// dots and surrounding blanks trimmed; a name longer than 200 bytes is cut on a character
// boundary before its last "-part" and extension, which stay; "download" when nothing is left.
std::string sanitize_download_name(std::string_view suggested);

// Reserves `name` in `dir` (created if needed), or "stem (1).ext", "stem (2).ext", ...
// when taken, by creating the empty file exclusively.
tabulexa::Result<std::filesystem::path> reserve_download_path(const std::filesystem::path& dir,
                                                              const std::string& name);

// The page event of a download that could not be written (the file's name in `detail.name`).
inline constexpr const char* kDownloadFailedEvent = "tabulexa:download-failed";
// The script that dispatches it in the page that started the download.
std::string download_failed_script(const std::string& name, const std::string& reason);

// The user's download directory (XDG user dirs, else ~/Downloads).
std::filesystem::path download_directory();

// The script that tells a page where its download was saved: a `tabulexa:download` event on
// window whose detail holds the name the page suggested, and the file's name and directory.
std::string download_notice_script(std::string_view suggested, const std::filesystem::path& path);

enum class LinkAction {
    Keep,     // the web view navigates as it would
    Desktop,  // handed to the desktop's default handler, the page stays
    Refuse,   // ignored
};

// What becomes of a navigation to `uri` (in the view, or to a new window): mailto links, and
// http(s) links to a new window, go to the desktop after a user gesture only; our own and the
// web view's schemes stay in the view; every other scheme is refused.
LinkAction outside_link_action(std::string_view uri, bool new_window, bool user_gesture);

// Hooks the web context and every window's web view: downloads, printing, outside links.
shell::Plugin downloads_plugin();

}  // namespace plugins
