#include "page_extension.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "unique_fd.hpp"

namespace shell::core {

PageExtensionDir::PageExtensionDir(std::string_view image, const std::string& parent) {
    if (image.empty()) {
        error_ = "the program carries no web-process extension";
        return;
    }
    std::string pattern = parent + "/tabulexa-web-XXXXXX";
    // mkdtemp makes a directory no one else can have made or entered: 0700, a fresh name.
    if (!mkdtemp(pattern.data())) {
        error_ = "cannot make a directory in " + parent + ": " + std::strerror(errno);
        return;
    }
    std::string file = pattern + "/" + kFileName;
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0500);
    const bool written = fd >= 0 && write_all(fd, image);
    const bool closed = fd >= 0 && close(fd) == 0;
    if (!written || !closed) {
        error_ = "cannot write " + file + ": " + std::strerror(errno);
        if (fd >= 0) unlink(file.c_str());
        rmdir(pattern.c_str());
        return;
    }
    dir_ = std::move(pattern);
    file_ = std::move(file);
}

PageExtensionDir::~PageExtensionDir() {
    if (!file_.empty()) unlink(file_.c_str());
    if (!dir_.empty()) rmdir(dir_.c_str());
}

}  // namespace shell::core
