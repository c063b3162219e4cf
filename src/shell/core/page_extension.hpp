// The web-process extension, written for WebKit to load: a directory of our own made for this
// run (mode 0700, under the user's runtime directory), holding only the extension's file, and
// removed with it when the run ends. Its name carries the run's process id, so that a later start
// can remove the directory of a run that ended without removing it.
#pragma once

#include <string>
#include <string_view>

#include "result/result.hpp"

namespace shell::core {

// The extension's file as the build made it.
std::string_view page_extension_image();

// Fails with why `dir` is no place for the extension: it is not the user's own directory, or
// another user may change what is in it.
tabulexa::Outcome safe_parent(const std::string& dir);

// Removes the directories under `parent` that runs of the program whose process is gone left.
void remove_left_over(const std::string& parent);

class PageExtensionDir {
public:
    // Writes `image` into a new private directory under `parent`; the error names the directory
    // or file that could not be made.
    static tabulexa::Result<PageExtensionDir> create(std::string_view image, const std::string& parent);
    PageExtensionDir(PageExtensionDir&& other) noexcept;
    PageExtensionDir& operator=(PageExtensionDir&&) = delete;
    ~PageExtensionDir();

    const std::string& path() const { return dir_; }

    static constexpr const char* kFileName = "tabulexa-page.so";
    static constexpr std::string_view kPrefix = "tabulexa-web-";

private:
    PageExtensionDir(std::string dir, std::string file) : dir_(std::move(dir)), file_(std::move(file)) {}

    std::string dir_;
    std::string file_;
};

}  // namespace shell::core
