/*
 * Keeps JSON key-value records in memory and moves them to and from files below one base
 * directory. The registry turns a path into a normalized key, creates and reads a store on the
 * first load, and hands out a numeric id through which later calls reach the same shared store.
 * Changes touch only the in-memory record until save writes it out through a temporary file and a
 * rename. A store has one mutex for its record and another that puts saves in sequence; the
 * registry's own mutex covers its two maps and is not held during file reads.
 */
#include "plugins/store.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "shell/outside_json.hpp"

namespace plugins {

namespace fs = std::filesystem;

tabulexa::Result<fs::path> app_local_data_dir(const std::string& identifier) {
    fs::path base;
    // A relative XDG_DATA_HOME is ignored, as if it were unset, because the result would otherwise
    // depend on the current working directory.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && fs::path(xdg).is_absolute()) {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = fs::path(home) / ".local" / "share";
    } else {
        return tabulexa::fail("cannot resolve the application data directory: HOME is not set");
    }
    return base / identifier;
}

namespace {

// Reads errno, so call it before any cleanup such as unlink, which may overwrite the value.
std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

// Readers of the path see either the old content or the complete new one: the bytes go to a
// temporary file in the same directory, which then replaces the target by rename. A failed write,
// flush or rename removes the temporary and leaves the target as it was.
tabulexa::Outcome write_file_atomic(const fs::path& path, const std::string& bytes, unsigned mode) {
    // Keeps the names of concurrent writers in this process apart. For "a.json", process 41 and
    // counter 0 the temporary is ".a.json.tmp-41-0"; remove_stale_temporaries parses this form, so
    // change both together.
    static std::atomic<unsigned> counter{0};
    const fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return tabulexa::fail("cannot create " + dir.string() + ": " + ec.message());

    std::string tmp_name = ".";  // built by appending: no "literal" + string temporaries
    tmp_name += path.filename().string();
    tmp_name += ".tmp-";
    tmp_name += std::to_string(::getpid());
    tmp_name += "-";
    tmp_name += std::to_string(counter.fetch_add(1));
    const fs::path tmp = dir / tmp_name;
    {
        Fd f;
        f.fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (f.fd < 0) return tabulexa::fail(errno_text("cannot create " + tmp.string()));
        ::fchmod(f.fd, mode);
        const char* p = bytes.data();
        std::size_t left = bytes.size();
        while (left > 0) {
            ssize_t n = ::write(f.fd, p, left);
            if (n < 0) {
                if (errno == EINTR) continue;
                auto msg = errno_text("cannot write " + tmp.string());
                ::unlink(tmp.c_str());
                return tabulexa::fail(msg);
            }
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        // The data must reach the disk before the rename; otherwise a crash could leave the final
        // name on a file whose content was never written.
        if (::fsync(f.fd) != 0) {
            auto msg = errno_text("cannot flush " + tmp.string());
            ::unlink(tmp.c_str());
            return tabulexa::fail(msg);
        }
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        auto msg = errno_text("cannot replace " + path.string());
        ::unlink(tmp.c_str());
        return tabulexa::fail(msg);
    }
    // Flushing the directory makes the rename itself durable. The result is not checked, since the
    // new file is already in place by then.
    Fd d;
    d.fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d.fd >= 0) ::fsync(d.fd);
    return tabulexa::Unit{};
}

// Also true when the path does not lie below root at all, so callers can treat true as a refusal.
// For root "/d" and path "/d/a/b.json" it looks at "/d/a" and then "/d/a/b.json"; root itself may
// be a link.
bool has_link_below(const fs::path& root, const fs::path& path) {
    const fs::path rel = path.lexically_relative(root);
    if (rel.empty() || *rel.begin() == "..") return true;
    fs::path at = root;
    for (const auto& part : rel) {
        at /= part;
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0) return false;  // the rest does not exist yet
        if (S_ISLNK(st.st_mode)) return true;
    }
    return false;
}

void remove_stale_temporaries(const fs::path& path) {
    // write_file_atomic's names: "." + file name + ".tmp-" + pid + "-" + counter.
    std::string prefix = ".";  // built by appending: no "literal" + string temporaries
    prefix += path.filename().string();
    prefix += ".tmp-";
    std::error_code ec;
    for (fs::directory_iterator it(path.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(prefix, 0) != 0) continue;
        const std::string rest = name.substr(prefix.size());
        const auto dash = rest.find('-');
        // What follows the prefix must be digits, a dash and more of the same: "41-0" gives pid
        // 41, while "-0" or "41x-0" is left alone as some other file.
        if (dash == 0 || dash == std::string::npos || rest.find_first_not_of("0123456789-") != std::string::npos)
            continue;
        const long pid = std::strtol(rest.substr(0, dash).c_str(), nullptr, 10);
        // This process's own files are kept because another thread may be in the middle of a save.
        if (pid <= 0 || pid == ::getpid()) continue;
        // Signal 0 delivers nothing and only asks whether the process exists. Only ESRCH proves it
        // is gone; EPERM, for example, means it runs under another user.
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;  // its writer may still run
        std::error_code ignored;
        if (it->is_regular_file(ignored) && !it->is_symlink(ignored)) fs::remove(it->path(), ignored);
    }
}

// Reads no file: the record starts as the defaults until reload runs. Defaults that are not an
// object become an empty one, which keeps record_ an object as the keyed operations require.
KvStore::KvStore(fs::path path, Json defaults, fs::path root)
    : path_(std::move(path)), root_(std::move(root)), defaults_(std::move(defaults)) {
    if (!defaults_.is_object()) defaults_ = Json::object();
    record_ = defaults_;
}

tabulexa::Outcome KvStore::check_path() const {
    // An empty root turns the check off. With a root set, it runs on each reload and save, because
    // a link may appear after the store was loaded.
    if (!root_.empty() && has_link_below(root_, path_))
        return tabulexa::fail("store path outside the application data directory: " + path_.string());
    return tabulexa::Unit{};
}

// Replaces the whole record with the file's content; defaults are not merged in, they apply only
// when the file does not exist. On an error the current record stays untouched.
tabulexa::Outcome KvStore::reload() {
    if (auto inside = check_path(); !inside) return inside;
    Fd f;
    f.fd = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (f.fd < 0) {
        if (errno == ENOENT) {
            std::lock_guard lock(mutex_);
            record_ = defaults_;
            return tabulexa::Unit{};
        }
        return tabulexa::fail("cannot read store file " + path_.string() + ": " + std::strerror(errno));
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(f.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return tabulexa::fail("cannot read store file " + path_.string() + ": " + std::strerror(errno));
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    // Reading and parsing happen before the record's lock is taken, so other calls on the store
    // are not held up.
    auto parsed = shell::parse_outside_json(text);
    if (!parsed || !parsed->is_object()) {
        const std::string detail = parsed ? std::string("a JSON ") + parsed->type_name() : parsed.error().message;
        return tabulexa::fail("store file " + path_.string() + " is not a valid JSON object: " + detail);
    }
    std::lock_guard lock(mutex_);
    record_ = std::move(parsed).value();
    return tabulexa::Unit{};
}

tabulexa::Outcome KvStore::save() {
    // One save at a time per store; the record is copied so other calls are not held up.
    std::lock_guard saving(save_mutex_);
    // The snapshot below is taken while save_mutex_ is held, so an older copy cannot be written
    // over a newer one by a slower save.
    if (auto inside = check_path(); !inside) return inside;
    std::string text;
    {
        std::lock_guard lock(mutex_);
        text = record_.dump();
    }
    auto written = write_file_atomic(path_, text, 0600);
    if (!written) return tabulexa::fail("failed to save store " + path_.string() + ": " + written.error().message);
    return tabulexa::Unit{};
}

void KvStore::set(const std::string& key, Json value) {
    std::lock_guard lock(mutex_);
    record_[key] = std::move(value);
}

// The flag tells a stored null from a missing key. The value is a copy, since a reference into the
// record would be used after the lock is released.
std::pair<Json, bool> KvStore::get(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = record_.find(key);
    if (it == record_.end()) return {Json(nullptr), false};
    return {*it, true};
}

bool KvStore::has(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return record_.contains(key);
}

bool KvStore::erase(const std::string& key) {
    std::lock_guard lock(mutex_);
    return record_.erase(key) > 0;
}

// Leaves no keys at all, default ones included; reset is the call that brings the defaults back.
void KvStore::clear() {
    std::lock_guard lock(mutex_);
    record_ = Json::object();
}

void KvStore::reset() {
    std::lock_guard lock(mutex_);
    record_ = defaults_;
}

std::vector<std::string> KvStore::keys() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (auto it = record_.begin(); it != record_.end(); ++it) out.push_back(it.key());
    return out;
}

Json KvStore::values() const {
    std::lock_guard lock(mutex_);
    Json out = Json::array();
    for (const auto& v : record_) out.push_back(v);
    return out;
}

Json KvStore::entries() const {
    std::lock_guard lock(mutex_);
    Json out = Json::array();
    for (auto it = record_.begin(); it != record_.end(); ++it) out.push_back(Json::array({it.key(), it.value()}));
    return out;
}

std::size_t KvStore::length() const {
    std::lock_guard lock(mutex_);
    return record_.size();
}

// resolve compares paths as text, which works only if the base is absolute and normalized.
StoreRegistry::StoreRegistry(fs::path base_dir) : base_(fs::absolute(base_dir).lexically_normal()) {}

tabulexa::Result<fs::path> StoreRegistry::resolve(const std::string& path) const {
    // The file system stops at a NUL: "a.bin\0x" would be a second store of the file a.bin.
    if (path.find('\0') != std::string::npos) return tabulexa::fail("invalid store path: it holds a NUL character");
    const fs::path given(path);
    bool dotdot = false;
    for (const auto& part : given)
        if (part == "..") dotdot = true;
    // Normalizing gives one key per file: "sub/./a.json" and "sub/a.json" become the same store.
    // An absolute path is accepted if it lies below the base. Any ".." is refused, even in
    // "a/../b.json", which would stay inside; so are the base itself and names with a trailing
    // slash.
    const fs::path full = (given.is_absolute() ? given : base_ / given).lexically_normal();
    const auto rel = full.lexically_relative(base_);
    if (path.empty() || dotdot || rel.empty() || *rel.begin() == ".." || rel == "." || full.filename().empty() ||
        has_link_below(base_, full))
        return tabulexa::fail("store path outside the application data directory: " + path);
    return full;
}

tabulexa::Result<std::pair<std::uint64_t, std::shared_ptr<KvStore>>> StoreRegistry::load(const std::string& path,
                                                                                         const Json& defaults) {
    auto resolved = resolve(path);
    if (!resolved) return resolved.error();
    const std::string key = resolved->string();
    {
        std::lock_guard lock(mutex_);
        // For a store already loaded the given defaults are ignored. Both maps get their entry
        // under the same lock, so at() finds the id that by_path_ names.
        if (auto it = by_path_.find(key); it != by_path_.end()) return std::pair(it->second, by_rid_.at(it->second));
    }
    // Read outside the lock; of two first loads racing, the first one registered wins.
    auto store = std::make_shared<KvStore>(key, defaults, base_);
    remove_stale_temporaries(key);
    // A store that cannot be read is not registered, so a later load of the path tries again.
    if (auto read = store->reload(); !read) return read.error();
    std::lock_guard lock(mutex_);
    if (auto it = by_path_.find(key); it != by_path_.end()) return std::pair(it->second, by_rid_.at(it->second));
    const auto rid = next_rid_++;
    by_rid_.emplace(rid, store);
    by_path_.emplace(key, rid);
    return std::pair(rid, store);
}

// Two levels of result: an error for a path resolve refuses, an empty optional for a valid path
// that has not been loaded.
tabulexa::Result<std::optional<std::uint64_t>> StoreRegistry::find(const std::string& path) const {
    auto resolved = resolve(path);
    if (!resolved) return resolved.error();
    const std::string key = resolved->string();
    std::lock_guard lock(mutex_);
    if (auto it = by_path_.find(key); it != by_path_.end()) return std::optional<std::uint64_t>(it->second);
    return std::optional<std::uint64_t>();
}

tabulexa::Result<std::shared_ptr<KvStore>> StoreRegistry::get(std::uint64_t rid) const {
    std::lock_guard lock(mutex_);
    auto it = by_rid_.find(rid);
    if (it == by_rid_.end()) return tabulexa::fail("invalid resource id: " + std::to_string(rid));
    return it->second;
}

}  // namespace plugins
