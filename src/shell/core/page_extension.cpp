/*
 * Puts the extension image on disk for one run and clears up after it. create() checks the parent,
 * makes a directory whose name holds the process id, writes the file and returns an object whose
 * destructor removes both. remove_left_over() reads the id back out of such names and deletes the
 * directories whose process no longer exists. The name format is therefore shared by create() and
 * run_of(), and must change in both together.
 */
#include "page_extension.hpp"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "unique_fd.hpp"

namespace shell::core {

namespace {

// The process id in a directory name "tabulexa-web-<pid>-XXXXXX", or 0.
pid_t run_of(std::string_view name) {
    if (!name.starts_with(PageExtensionDir::kPrefix)) return 0;
    name.remove_prefix(PageExtensionDir::kPrefix.size());
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    // "tabulexa-web-123-abcDEF" gives 123; "tabulexa-web-123" gives 0 because nothing follows the
    // digits. The end test must precede the read of *end. Ids of 0 or below are refused because
    // kill() would take them as process groups.
    if (error != std::errc() || pid <= 0 || end == name.data() + name.size() || *end != '-') return 0;
    return pid;
}

// Signal 0 only tests for existence. EPERM means the process lives under another user, so only
// ESRCH counts as gone.
bool is_gone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

// Empties and removes the directory `name` under `parent` if it is one of ours: a directory of
// this user, not a link. Only its own entries go, never anything below them.
void remove_dir(int parent, const char* name) {
    UniqueFd dir(openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!dir || fstat(dir.get(), &st) != 0 || st.st_uid != geteuid()) return;
    // closedir() closes the descriptor it was given, so the stream gets a duplicate and `dir`
    // stays usable for unlinkat().
    DIR* entries = fdopendir(dup(dir.get()));
    if (!entries) return;
    while (const dirent* entry = readdir(entries)) {
        const std::string_view inner = entry->d_name;
        // Without AT_REMOVEDIR a subdirectory is not removed; the directory then stays non-empty
        // and the final removal fails, leaving it in place.
        if (inner != "." && inner != "..") unlinkat(dir.get(), entry->d_name, 0);
    }
    closedir(entries);
    unlinkat(parent, name, AT_REMOVEDIR);
}

}  // namespace

tabulexa::Outcome safe_parent(const std::string& dir) {
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0) return tabulexa::fail("cannot look at " + dir + ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) return tabulexa::fail(dir + " is not a directory");
    if (st.st_uid != geteuid()) return tabulexa::fail(dir + " belongs to another user");
    // Mode 0775 is refused, 01777 passes: the sticky bit keeps others from renaming or deleting
    // entries they do not own.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX))
        return tabulexa::fail(dir + " can be changed by other users (writable by others, without the sticky bit)");
    return tabulexa::Unit{};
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

tabulexa::Result<PageExtensionDir> PageExtensionDir::create(std::string_view image, const std::string& parent) {
    if (image.empty()) return tabulexa::fail("the program carries no web-process extension");
    if (auto safe = safe_parent(parent); !safe) return safe.error();
    std::string pattern = parent + "/" + std::string(kPrefix) + std::to_string(getpid()) + "-XXXXXX";
    // mkdtemp makes a directory no one else can have made or entered: 0700, a fresh name.
    if (!mkdtemp(pattern.data()))
        return tabulexa::fail("cannot make a directory in " + parent + ": " + std::strerror(errno));
    std::string file = pattern + "/" + kFileName;
    // Mode 0500 does not hinder the writing below, as permissions are checked on opening. O_EXCL
    // refuses a file that already exists.
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0500);
    const bool written = fd >= 0 && write_all(fd, image);
    // Closed even after a failed write, and checked because some file systems report write errors
    // only here.
    const bool closed = fd >= 0 && close(fd) == 0;
    if (!written || !closed) {
        auto error = tabulexa::fail("cannot write " + file + ": " + std::strerror(errno));
        // The file goes first, since rmdir() only removes an empty directory.
        if (fd >= 0) unlink(file.c_str());
        rmdir(pattern.c_str());
        return error;
    }
    return PageExtensionDir(std::move(pattern), std::move(file));
}

PageExtensionDir::PageExtensionDir(PageExtensionDir&& other) noexcept
    : dir_(std::exchange(other.dir_, {})), file_(std::exchange(other.file_, {})) {}

PageExtensionDir::~PageExtensionDir() {
    if (!file_.empty()) unlink(file_.c_str());
    if (!dir_.empty()) rmdir(dir_.c_str());
}

}  // namespace shell::core
