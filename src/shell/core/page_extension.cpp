#include "page_extension.hpp"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "unique_fd.hpp"

namespace shell::core {

namespace {

// The process id in a directory name "tabulexa-web-<pid>-XXXXXX", or 0.
pid_t run_of(std::string_view name) {
    if (!name.starts_with(PageExtensionDir::kPrefix)) return 0;
    name.remove_prefix(PageExtensionDir::kPrefix.size());
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error != std::errc() || pid <= 0 || end == name.data() + name.size() || *end != '-') return 0;
    return pid;
}

bool is_gone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

// Empties and removes the directory `name` under `parent` if it is one of ours: a directory of
// this user, not a link. Only its own entries go, never anything below them.
void remove_dir(int parent, const char* name) {
    UniqueFd dir(openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!dir || fstat(dir.get(), &st) != 0 || st.st_uid != geteuid()) return;
    DIR* entries = fdopendir(dup(dir.get()));
    if (!entries) return;
    while (const dirent* entry = readdir(entries)) {
        const std::string_view inner = entry->d_name;
        if (inner != "." && inner != "..") unlinkat(dir.get(), entry->d_name, 0);
    }
    closedir(entries);
    unlinkat(parent, name, AT_REMOVEDIR);
}

}  // namespace

std::optional<std::string> unsafe_parent(const std::string& dir) {
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0) return "cannot look at " + dir + ": " + std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return dir + " is not a directory";
    if (st.st_uid != geteuid()) return dir + " belongs to another user";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX))
        return dir + " can be changed by other users (writable by others, without the sticky bit)";
    return std::nullopt;
}

void remove_left_over(const std::string& parent) {
    UniqueFd dir(open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return;
    DIR* entries = fdopendir(dup(dir.get()));
    if (!entries) return;
    while (const dirent* entry = readdir(entries)) {
        const pid_t run = run_of(entry->d_name);
        if (run && run != getpid() && is_gone(run)) remove_dir(dir.get(), entry->d_name);
    }
    closedir(entries);
}

PageExtensionDir::PageExtensionDir(std::string_view image, const std::string& parent) {
    if (image.empty()) {
        error_ = "the program carries no web-process extension";
        return;
    }
    if (auto why = unsafe_parent(parent)) {
        error_ = std::move(*why);
        return;
    }
    std::string pattern = parent + "/" + std::string(kPrefix) + std::to_string(getpid()) + "-XXXXXX";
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
