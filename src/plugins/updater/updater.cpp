// Update check, package download and install.
#include <curl/curl.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <set>

#include "plugins/store.hpp"
#include "plugins/updater.hpp"
#include "shell/outside_json.hpp"
#include "text/replace.hpp"
#include "text/semver.hpp"

namespace plugins {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// Works on unsigned bytes, so the shift yields an index from 0 to 15 for bytes above 127 too. "+"
// is 0x2B and becomes "%2B".
std::string percent_encode(std::string_view s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Owns the handle and its header list together. libcurl does not copy the list, so it has to live
// until the transfer is over. The handle may be null when creation fails, so callers test h before
// using it.
struct CurlEasy {
    CURL* h = curl_easy_init();
    curl_slist* headers = nullptr;
    ~CurlEasy() {
        curl_slist_free_all(headers);
        curl_easy_cleanup(h);
    }
};

// Call it once per handle, before the transfer. The accept value is only a default: it is added
// when the caller's headers hold no Accept in any letter case.
tabulexa::Outcome set_headers(CurlEasy& c, const Headers& headers, const char* accept) {
    bool has_accept = false;
    for (const auto& [k, v] : headers) {
        // A line break in a name or value, or a colon in a name, would turn one header into
        // another or into several, so the request is refused instead.
        if (k.find_first_of("\r\n:") != std::string::npos || v.find_first_of("\r\n") != std::string::npos)
            return tabulexa::fail("invalid request header " + k);
        if (strcasecmp(k.c_str(), "accept") == 0) has_accept = true;
        c.headers = curl_slist_append(c.headers, (k + ": " + v).c_str());
    }
    if (!has_accept && accept) c.headers = curl_slist_append(c.headers, (std::string("Accept: ") + accept).c_str());
    curl_easy_setopt(c.h, CURLOPT_HTTPHEADER, c.headers);
    return tabulexa::Unit{};
}

void common_options(CurlEasy& c, const std::string& url) {
    curl_easy_setopt(c.h, CURLOPT_URL, url.c_str());
    // Keeps libcurl from using signals for its timeouts, which would disturb a program with
    // several threads.
    curl_easy_setopt(c.h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c.h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c.h, CURLOPT_MAXREDIRS, 10L);
    // The limit is set for the first address and again for redirects, so a reply cannot send the
    // transfer on to another scheme such as file.
    curl_easy_setopt(c.h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c.h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c.h, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(c.h, CURLOPT_USERAGENT, "tabulexa-updater");
}

// A reply body taken in up to `most` bytes: a longer one fails the transfer.
struct BoundedBody {
    std::string text;
    std::uint64_t most;
    bool too_long = false;
    const std::atomic<bool>* cancel;
};

// Returning fewer bytes than were offered makes libcurl abort with a write error. too_long records
// the reason, so the caller can tell an oversized reply from a failed connection. A body of
// exactly `most` bytes is still accepted; a chunk that would pass the limit is dropped whole.
size_t append_body(char* p, size_t size, size_t n, void* out) {
    auto& b = *static_cast<BoundedBody*>(out);
    if (b.cancel && b.cancel->load()) return 0;
    if (b.text.size() + size * n > b.most) {
        b.too_long = true;
        return 0;
    }
    b.text.append(p, size * n);
    return size * n;
}

// libcurl calls this regularly even when no data arrives, so a cancel takes effect on a stalled
// connection, where the write callback would not run. A nonzero result aborts the transfer.
int abort_on_cancel(void* cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* flag = static_cast<const std::atomic<bool>*>(cancel);
    return flag && flag->load() ? 1 : 0;
}

// A missing member and one of another type both give an empty string, so callers need to test only
// for empty.
std::string optional_text(const Json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

tabulexa::Result<UpdaterConfig> updater_config(const nlohmann::ordered_json& plugin_config,
                                               const std::string& current_version) {
    UpdaterConfig c;
    c.current_version = current_version;
    utsname u{};
    // The machine name from the kernel goes into the endpoint address and the platform key; the
    // fixed value applies only if uname fails.
    c.arch = ::uname(&u) == 0 ? u.machine : "x86_64";
    auto it = plugin_config.find("updater");
    if (it == plugin_config.end() || !it->is_object()) return tabulexa::fail("the updater is not configured");
    const auto& cfg = *it;
    // Entries that are not strings are skipped. An empty list is not an error here;
    // check_for_update reports it.
    if (auto e = cfg.find("endpoints"); e != cfg.end() && e->is_array())
        for (const auto& url : *e)
            if (url.is_string()) c.endpoints.push_back(url.get<std::string>());
    if (auto k = cfg.find("pubkey"); k != cfg.end() && k->is_string()) c.pubkey = k->get<std::string>();
#ifdef TABULEXA_API_TIMEOUT_SECONDS
    c.check_timeout_seconds = TABULEXA_API_TIMEOUT_SECONDS;
#endif
#ifdef TABULEXA_API_MAX_BODY_MIB
    // Converts MiB to bytes in 64 bits: a setting of 16 gives 16777216.
    c.max_reply_bytes = std::uint64_t{TABULEXA_API_MAX_BODY_MIB} << 20;
#endif
    return c;
}

// Each placeholder is filled in two spellings. "{{arch}}" receives the value as it is, while
// "%7B%7Barch%7D%7D", the form braces take in an encoded address, receives it percent-encoded:
// version "1.0.0+5" becomes "1.0.0%2B5" there.
std::string fill_endpoint(std::string url, const UpdaterConfig& c) {
    const std::pair<const char*, const std::string*> fills[] = {
        {"target", &c.target}, {"arch", &c.arch}, {"current_version", &c.current_version}};
    for (const auto& [name, value] : fills) {
        url = tabulexa::text::replace_all(std::move(url), std::string("{{") + name + "}}", *value);
        url = tabulexa::text::replace_all(std::move(url), std::string("%7B%7B") + name + "%7D%7D", percent_encode(*value));
    }
    return url;
}

namespace {

// An offered version as the update endpoint or a package may write it: "v" before it and a
// missing minor or patch number ("0.9" for "0.9.0") are accepted; the rest must be a semantic
// version.
tabulexa::Result<tabulexa::text::SemVer> offered_version(std::string_view text) {
    std::string_view core = text;
    if (!core.empty() && (core[0] == 'v' || core[0] == 'V')) core.remove_prefix(1);
    std::string full(core);
    // The core ends at the first "-" or "+", and only dots before that count, since a pre-release
    // such as "rc.1" has dots of its own.
    const std::size_t end = std::min(full.find_first_of("-+"), full.size());
    const auto dots = std::count(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(end), '.');
    // Pads the core to three numbers: "v0.9-rc.1" loses its "v", has its core end at 3 with one
    // dot, and becomes "0.9.0-rc.1"; "1" becomes "1.0.0". A core ending in a dot is not padded, so
    // "1." is left for the parser to judge.
    if (end > 0 && full[end - 1] != '.')
        for (auto i = dots; i < 2; ++i) full.insert(end, ".0");
    auto parsed = tabulexa::text::parse_semver(full);
    if (!parsed) return tabulexa::fail("invalid version " + std::string(text));
    return parsed;
}

}  // namespace

// A positive result means a is newer than b; callers treat zero and below as no update. Both sides
// go through offered_version, so "v1.2" is compared as 1.2.0.
tabulexa::Result<int> compare_versions(std::string_view a, std::string_view b) {
    auto x = offered_version(a);
    if (!x) return x.error();
    auto y = offered_version(b);
    if (!y) return y.error();
    return tabulexa::text::compare(*x, *y);
}

// Asks the endpoints in order. A failed transfer, an oversized reply or a status other than 200
// and 204 moves on to the next one; the first 200 or 204 settles the check, even if its content
// then turns out to be invalid. An empty optional means there is no newer version, and the error
// of the last endpoint tried is returned when none settled it.
tabulexa::Result<std::optional<UpdateInfo>> check_for_update(const UpdaterConfig& config, const Headers& headers,
                                                             const std::atomic<bool>* cancel) {
    using Offer = std::optional<UpdateInfo>;
    if (config.endpoints.empty()) return tabulexa::fail("the updater has no endpoint configured");
    std::string last_error;
    for (const auto& endpoint : config.endpoints) {
        const std::string url = fill_endpoint(endpoint, config);
        // A fresh handle for each endpoint, so no option or header carries over from the previous
        // attempt.
        CurlEasy c;
        if (!c.h) return tabulexa::fail("cannot create an HTTP request");
        common_options(c, url);
        if (auto set = set_headers(c, headers, "application/json"); !set) return set.error();
        curl_easy_setopt(c.h, CURLOPT_TIMEOUT, config.check_timeout_seconds);
        BoundedBody reply_body{{}, config.max_reply_bytes, false, cancel};
        curl_easy_setopt(c.h, CURLOPT_WRITEFUNCTION, append_body);
        curl_easy_setopt(c.h, CURLOPT_WRITEDATA, &reply_body);
        // libcurl leaves the progress callback out unless NOPROGRESS is switched off, and
        // cancelling a silent connection depends on that callback.
        curl_easy_setopt(c.h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c.h, CURLOPT_XFERINFOFUNCTION, abort_on_cancel);
        curl_easy_setopt(c.h, CURLOPT_XFERINFODATA, cancel);
        CURLcode rc = curl_easy_perform(c.h);
        // Tested before the transfer result, because a cancelled transfer also ends in a libcurl
        // error and would otherwise be taken for a failed endpoint and lead to the next one.
        if (cancel && cancel->load()) return tabulexa::fail("update check cancelled");
        if (reply_body.too_long) {
            last_error = "update check failed: the update endpoint's reply is larger than " +
                         std::to_string(config.max_reply_bytes >> 20) + " MiB";
            continue;
        }
        if (rc != CURLE_OK) {
            last_error = std::string("update check failed: ") + curl_easy_strerror(rc);
            continue;
        }
        const std::string& body = reply_body.text;
        long status = 0;
        curl_easy_getinfo(c.h, CURLINFO_RESPONSE_CODE, &status);
        if (status == 204) return Offer();
        if (status != 200) {
            last_error = "update check failed: the update endpoint answered status " + std::to_string(status);
            continue;
        }
        auto parsed = shell::parse_outside_json(body);
        // A reply nested too deeply gets the parser's own message; other unreadable text gets the
        // general one below.
        if (!parsed && shell::json_nesting_depth(body) > shell::kMaxJsonDepth)
            return tabulexa::fail("update check failed: the update endpoint's reply is " + parsed.error().message);
        if (!parsed || !parsed->is_object())
            return tabulexa::fail("update check failed: the update endpoint's reply is not a JSON object");
        Json reply = std::move(parsed).value();
        const std::string version = optional_text(reply, "version");
        if (version.empty()) return tabulexa::fail("update check failed: the reply carries no version");
        auto newer = compare_versions(version, config.current_version);
        if (!newer) return tabulexa::fail("update check failed: " + newer.error().message);
        // The same or an older version is a normal answer, not an error.
        if (*newer <= 0) return Offer();
        UpdateInfo info;
        info.current_version = config.current_version;
        info.version = version;
        // Copied, not moved: the field lookups and the platform pointer below still read from
        // reply.
        info.raw = reply;
        // Optional fields of the reply: anything but a string is passed on as null.
        auto field = [&](const char* key) {
            auto it = reply.find(key);
            return it != reply.end() && it->is_string() ? *it : Json(nullptr);
        };
        info.date = field("pub_date");
        info.body = field("notes");
        // Without "platforms" the url and signature are read from the top level of the reply. With
        // it, the entry for this machine is required: target "linux" and arch "x86_64" look for
        // "linux-x86_64", and there is no falling back to the top level.
        const Json* platform = &reply;
        const std::string key = config.target + "-" + config.arch;
        if (auto p = reply.find("platforms"); p != reply.end()) {
            auto it = p->is_object() ? p->find(key) : p->end();
            if (!p->is_object() || it == p->end() || !it->is_object())
                return tabulexa::fail("update check failed: the update offers no package for " + key);
            platform = &*it;
        }
        info.url = optional_text(*platform, "url");
        info.signature = optional_text(*platform, "signature");
        if (info.url.empty() || info.signature.empty())
            return tabulexa::fail("update check failed: the package of " + key + " lacks its url or signature");
        return Offer(std::move(info));
    }
    // Every path that reaches the end of the loop has set last_error, and the list was checked to
    // be non-empty, so the message is never blank.
    return tabulexa::fail(last_error);
}

VerifiedPackage::VerifiedPackage(fs::path file, std::string version)
    : file_(std::move(file)), version_(std::move(version)) {}

// The object owns the file on disk and deletes it when it goes, so install_package has to run
// while the package object still exists.
VerifiedPackage::~VerifiedPackage() { ::unlink(file_.c_str()); }

namespace {

// A file mapped read-only, for checking and unpacking without a copy in memory.
class MappedFile {
public:
    MappedFile() = default;
    // Maps `path`; the error names the file.
    tabulexa::Outcome map(const fs::path& path) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) return tabulexa::fail("cannot read " + path.string() + ": " + std::strerror(errno));
        struct stat st{};
        // The check uses the open descriptor rather than the path, so it describes the very file
        // that is mapped next.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return tabulexa::fail("cannot read " + path.string() + ": not a regular file");
        }
        const auto size = static_cast<std::size_t>(st.st_size);
        // mmap refuses a length of zero. An empty file therefore succeeds without a mapping, and
        // view() gives an empty text.
        if (size > 0) {
            void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (p == MAP_FAILED) {
                std::string err = std::strerror(errno);
                ::close(fd);
                return tabulexa::fail("cannot read " + path.string() + ": " + err);
            }
            data_ = static_cast<const char*>(p);
            size_ = size;
        }
        ::close(fd);
        return tabulexa::Unit{};
    }
    ~MappedFile() {
        if (data_) ::munmap(const_cast<char*>(data_), size_);
    }
    // A copy would unmap the same range a second time.
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    std::string_view view() const { return {data_ ? data_ : "", size_}; }

private:
    const char* data_ = nullptr;
    std::size_t size_ = 0;
};

// The file being downloaded: removed unless the download hands it on.
struct StagedFile {
    fs::path path;
    int fd = -1;
    ~StagedFile() {
        if (fd >= 0) ::close(fd);
        if (!path.empty()) ::unlink(path.c_str());
    }
};

constexpr auto kProgressInterval = std::chrono::milliseconds(250);

// The transfer of a package into its file, with its events.
struct DownloadState {
    using Clock = std::chrono::steady_clock;
    int fd = -1;
    std::uint64_t written = 0;
    // Bytes written since the last progress event; the event carries this amount, not the running
    // total in `written`.
    std::size_t unreported = 0;
    Clock::time_point last_report{};
    // Keeps the reason of a failed write, because libcurl itself reports only that the callback
    // did not take the data.
    int write_errno = 0;
    bool started = false;
    const DownloadEvents* events = nullptr;
    const std::atomic<bool>* cancel = nullptr;
    CURL* h = nullptr;

    // Sends the started event once. It waits for the first body bytes, when the response headers
    // have been read and the length is known; libcurl gives -1 if the server sent none, which
    // becomes an empty optional.
    void announce() {
        if (started) return;
        started = true;
        curl_off_t len = -1;
        curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len);
        if (events->started)
            events->started(len >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(len)) : std::nullopt);
    }
    // At most one Progress per interval, and the rest at the end.
    void report(bool last) {
        if (unreported == 0 || !events->progress) return;
        const auto now = Clock::now();
        // Small chunks are added up instead of reported one by one: two chunks of 16384 bytes
        // within the interval reach the listener later as part of one larger amount.
        if (!last && now - last_report < kProgressInterval) return;
        events->progress(unreported);
        unreported = 0;
        last_report = now;
    }
    // Writes the whole chunk or fails. write may store only a part, so the loop continues from
    // where it stopped. False makes the callback return 0, which ends the transfer.
    bool take(const char* p, std::size_t n) {
        if (cancel && cancel->load()) return false;
        announce();
        for (std::size_t left = n; left > 0;) {
            ssize_t w = ::write(fd, p, left);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                // A write that returns 0 sets no errno, so a full disk is assumed in order to give
                // the caller a nonzero reason.
                write_errno = w < 0 ? errno : ENOSPC;
                return false;
            }
            p += w;
            left -= static_cast<std::size_t>(w);
        }
        written += n;
        unreported += n;
        report(false);
        return true;
    }
};

}  // namespace

tabulexa::Result<std::unique_ptr<VerifiedPackage>> download_package(const UpdateInfo& update,
                                                                    const UpdaterConfig& config,
                                                                    const Headers& headers,
                                                                    const DownloadEvents& events,
                                                                    const fs::path& staging_dir,
                                                                    const std::atomic<bool>* cancel) {
    // Parse the key first: a misconfigured key fails before anything is fetched.
    const auto key = minisign::parse_public_key(config.pubkey);
    if (!key) return key.error();
    std::error_code ec;
    fs::create_directories(staging_dir, ec);
    if (ec) return tabulexa::fail("cannot create " + staging_dir.string() + ": " + ec.message());
    ::chmod(staging_dir.c_str(), 0700);
    // Created before the curl handle and the transfer state, so it is destroyed after them, when
    // nothing can write to the descriptor any more.
    StagedFile staged;
    static std::atomic<unsigned> serial{0};
    // The process id and the serial number keep parallel downloads in separate files.
    staged.path = staging_dir / ("package-" + std::to_string(::getpid()) + "-" + std::to_string(++serial) + ".tar");
    ::unlink(staged.path.c_str());  // left by an earlier process of this id
    staged.fd = ::open(staged.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (staged.fd < 0) {
        std::string err = std::strerror(errno);
        // The file was not created by this call, so the destructor must not delete whatever is at
        // that path.
        staged.path.clear();
        return tabulexa::fail("cannot write the update package in " + staging_dir.string() + ": " + err);
    }
    DownloadState st;
    st.fd = staged.fd;
    st.events = &events;
    st.cancel = cancel;
    CurlEasy c;
    if (!c.h) return tabulexa::fail("cannot create an HTTP request");
    st.h = c.h;
    common_options(c, update.url);
    if (auto set = set_headers(c, headers, "application/octet-stream"); !set) return set.error();
    // Makes a status of 400 or above fail the transfer; otherwise the server's error page would be
    // stored as the package.
    curl_easy_setopt(c.h, CURLOPT_FAILONERROR, 1L);
    // There is no limit on the total time, as a large package may take long on a slow line. The
    // transfer ends only when it stays below 1 byte per second for 120 seconds.
    curl_easy_setopt(c.h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c.h, CURLOPT_LOW_SPEED_TIME, 120L);
    curl_easy_setopt(c.h, CURLOPT_WRITEDATA, &st);
    // The plus sign turns the lambda into a plain function pointer, which curl_easy_setopt needs
    // because its arguments are variadic.
    curl_easy_setopt(c.h, CURLOPT_WRITEFUNCTION, +[](char* p, size_t size, size_t n, void* ud) -> size_t {
        return static_cast<DownloadState*>(ud)->take(p, size * n) ? size * n : 0;
    });
    curl_easy_setopt(c.h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c.h, CURLOPT_XFERINFODATA, cancel);
    curl_easy_setopt(c.h, CURLOPT_XFERINFOFUNCTION, abort_on_cancel);
    CURLcode rc = curl_easy_perform(c.h);
    // A cancel and a failed write both surface as libcurl errors, so they are tested before rc to
    // give the real cause.
    if (cancel && cancel->load()) return tabulexa::fail("update download cancelled");
    if (st.write_errno != 0)
        return tabulexa::fail("cannot write the update package in " + staging_dir.string() + ": " +
                              std::strerror(st.write_errno));
    if (rc == CURLE_PARTIAL_FILE)
        return tabulexa::fail("update package is incomplete: the transfer ended after " + std::to_string(st.written) +
                              " bytes");
    if (rc != CURLE_OK) return tabulexa::fail(std::string("update download failed: ") + curl_easy_strerror(rc));
    // An empty body never reaches take(), so the started event is sent here to keep it ahead of
    // finished. The last report then delivers the bytes held back by the interval.
    st.announce();
    st.report(true);
    curl_off_t len = -1;
    curl_easy_getinfo(c.h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len);
    // A second check on completeness, made only when the server announced a length.
    if (len >= 0 && static_cast<std::uint64_t>(len) != st.written)
        return tabulexa::fail("update package is incomplete: received " + std::to_string(st.written) + " of " +
                              std::to_string(len) + " bytes");
    const bool synced = ::fsync(staged.fd) == 0;
    ::close(staged.fd);
    // The descriptor is closed already. Without this the destructor would close the number again,
    // by then possibly in use for another file.
    staged.fd = -1;
    if (!synced)
        return tabulexa::fail("cannot write the update package in " + staging_dir.string() + ": " +
                              std::strerror(errno));
    // Marks the end of the transfer only; the package can still be refused by the checks below.
    if (events.finished) events.finished();
    std::string version;
    {
        MappedFile file;
        if (auto mapped = file.map(staged.path); !mapped) return mapped.error();
        // The signature is checked over the mapped file as stored on disk, not over the bytes as
        // they arrived. The version comes from the signed comment, not from the endpoint's reply,
        // whose version no signature covers.
        auto comment = minisign::verify(*key, update.signature, file.view());
        if (!comment) return comment.error();
        auto named = minisign::signed_version(*comment);
        if (!named) return named.error();
        version = std::move(named).value();
    }
    auto newer = compare_versions(version, config.current_version);
    if (!newer)
        return tabulexa::fail("update refused: the package's signed version is not valid: " + newer.error().message);
    // The newer-version test of check_for_update is repeated with the signed version: a correctly
    // signed but older package offered under a higher number is turned down here.
    if (*newer <= 0)
        return tabulexa::fail("update refused: the package is version " + version + ", not newer than the running " +
                              config.current_version);
    auto verified = std::make_unique<VerifiedPackage>(staged.path, version);
    // Ownership passes to the VerifiedPackage; with the path cleared, StagedFile leaves the file
    // in place.
    staged.path.clear();
    return verified;
}

tabulexa::Result<fs::path> running_program_path(const fs::path& exe_link) {
    std::error_code ec;
    fs::path p = fs::read_symlink(exe_link, ec);
    if (ec) return tabulexa::fail("cannot locate the installed program: " + ec.message());
    // Linux adds this suffix to the link target once the running program's file has been replaced,
    // as happens after an update. Removing it gives the path where the new program now lies.
    constexpr std::string_view kDeleted = " (deleted)";
    std::string s = p.string();
    if (s.size() > kDeleted.size() && s.compare(s.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
        s.resize(s.size() - kDeleted.size());
    return fs::path(s);
}

// ---- install --------------------------------------------------------------------------

tabulexa::Result<InstallTarget> install_target_for(const fs::path& program, const std::string& identifier) {
    InstallTarget t;
    t.program = program;
    t.identifier = identifier;
    // A program in a "bin" directory gets the "share" directory beside it: "/opt/x/bin/app" gives
    // "/opt/x/share". From any other place the files go to the user's data directory, the parent
    // of the application's own folder.
    if (program.parent_path().filename() == "bin")
        t.data_dir = program.parent_path().parent_path() / "share";
    else if (auto dir = app_local_data_dir(identifier))
        t.data_dir = dir->parent_path();
    else
        return dir.error();
    return t;
}

namespace {

struct TarEntry {
    std::string path;
    // Points into the package bytes, so the mapping or buffer has to outlive the entries.
    std::string_view data;  // within the package
};

tabulexa::Result<std::uint64_t> octal(std::string_view field) {
    std::uint64_t v = 0;
    bool any = false;
    // Leading spaces and NULs are skipped, and the first one after a digit ends the number:
    // "0000644" followed by NUL is 420. A field without digits gives 0, and a character outside 0
    // to 7 fails the archive.
    for (char ch : field) {
        if (ch == '\0' || ch == ' ') {
            if (any) break;
            continue;
        }
        if (ch < '0' || ch > '7') return tabulexa::fail("update package is not a valid tar archive");
        v = v * 8 + static_cast<std::uint64_t>(ch - '0');
        any = true;
    }
    return v;
}

std::string c_field(std::string_view block, std::size_t off, std::size_t len) {
    auto f = block.substr(off, len);
    // A field that fills its full width has no NUL; find then returns npos and the whole field is
    // taken.
    return std::string(f.substr(0, f.find('\0')));
}

tabulexa::Result<std::vector<TarEntry>> read_tar(std::string_view tar) {
    const tabulexa::Error invalid = tabulexa::fail("update package is not a valid tar archive");
    std::vector<TarEntry> out;
    std::size_t pos = 0;
    std::string pax_path;
    while (true) {
        // An archive must end with a block of zeros, so running out of data before one means it
        // was cut short.
        if (pos + 512 > tar.size()) return tabulexa::fail("update package is not a valid tar archive: it ends early");
        auto block = tar.substr(pos, 512);
        if (block.find_first_not_of('\0') == std::string_view::npos) break;  // end of archive
        unsigned sum = 0;
        // The checksum is the sum of the 512 header bytes, with its own eight bytes counted as
        // spaces, because it was computed before being filled in.
        for (std::size_t i = 0; i < 512; ++i)
            sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(block[i]);
        const auto checksum = octal(block.substr(148, 8));
        if (!checksum || sum != *checksum) return invalid;
        const char type = block[156];
        const auto sized = octal(block.substr(124, 12));
        if (!sized) return sized.error();
        const std::uint64_t size = *sized;
        pos += 512;
        // pos is at most the archive's size here, so the subtraction cannot wrap, and the data
        // view below stays inside the package.
        if (size > tar.size() - pos) return tabulexa::fail("update package is not a valid tar archive: it ends early");
        std::string_view data = tar.substr(pos, size);
        // Data is padded to whole blocks of 512: an entry of 700 bytes moves the position by 1024.
        pos += (size + 511) / 512 * 512;
        std::string name = c_field(block, 0, 100);
        // The ustar form splits long paths in two; the prefix goes in front with a slash.
        if (block.substr(257, 5) == "ustar") {
            std::string prefix = c_field(block, 345, 155);
            if (!prefix.empty()) name = prefix + "/" + name;
        }
        if (type == 'x') {  // pax header of the next entry: only "path" matters here
            std::string_view recs = data;
            while (!recs.empty()) {
                auto sp = recs.find(' ');
                if (sp == std::string_view::npos) break;
                const auto digits = recs.substr(0, sp);
                if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos)
                    return tabulexa::fail("update package is not a valid tar archive: a pax header record has no valid length");
                std::size_t len = 0;
                for (char d : digits) len = len * 10 + static_cast<std::size_t>(d - '0');
                // A record's length counts its own digits, the space and the newline. In "21
                // path=bin/tabulexa" plus newline, the space is at 2 and the text is 21 - 2 - 2 =
                // 17 characters. The test also ensures that the loop moves forward and stays
                // within the header.
                if (len <= sp + 1 || len > recs.size() || recs[len - 1] != '\n')
                    return tabulexa::fail("update package is not a valid tar archive: a pax header record has no valid length");
                auto rec = recs.substr(sp + 1, len - sp - 2);
                if (rec.substr(0, 5) == "path=") pax_path = std::string(rec.substr(5));
                recs.remove_prefix(len);
            }
            continue;
        }
        if (type == 'g') continue;
        // The path from a pax header applies to one entry only; clearing it keeps it from renaming
        // the next one as well.
        if (!pax_path.empty()) {
            name = pax_path;
            pax_path.clear();
        }
        while (name.substr(0, 2) == "./") name.erase(0, 2);
        if (type == '5' || name.empty() || name == ".") continue;  // directories are made as needed
        // Links and devices are refused, so unpacking produces regular files only. Type NUL is the
        // older mark for a plain file.
        if (type != '0' && type != '\0')
            return tabulexa::fail("update package holds an entry that is not a plain file: " + name);
        out.push_back({name, data});
    }
    return out;
}

// The destination of one package entry, or empty when the entry is not allowed.
fs::path destination(const std::string& name, const InstallTarget& t) {
    // name.front() needs a non-empty name, which read_tar provides. Any ".." is refused, even
    // inside a longer name.
    if (name.find("..") != std::string::npos || name.find('\\') != std::string::npos || name.front() == '/') return {};
    const std::string program_name = "bin/" + t.program.filename().string();
    // The package's standard program name is accepted even if the installed program is called
    // something else; it is then written under the installed name.
    if (name == "bin/tabulexa" || name == program_name) return t.program;
    const std::string desktop = "share/applications/" + t.identifier + ".desktop";
    if (name == desktop) return t.data_dir / "applications" / (t.identifier + ".desktop");
    // share/icons/hicolor/<N>x<N>[@2]/apps/<identifier>.png
    const std::string icons = "share/icons/hicolor/";
    const std::string tail = "/apps/" + t.identifier + ".png";
    // The name must be longer than both parts together. They could otherwise share a slash, as in
    // "share/icons/hicolor/apps/...", and the length computed below would wrap.
    if (name.rfind(icons, 0) == 0 && name.size() > icons.size() + tail.size() &&
        name.compare(name.size() - tail.size(), tail.size(), tail) == 0) {
        std::string size = name.substr(icons.size(), name.size() - icons.size() - tail.size());
        auto x = size.find('x');
        std::string a = size.substr(0, x), b = x == std::string::npos ? "" : size.substr(x + 1);
        if (b.size() > 2 && b.compare(b.size() - 2, 2, "@2") == 0) b.resize(b.size() - 2);
        auto digits = [](const std::string& s) {
            return !s.empty() && s.size() <= 4 && s.find_first_not_of("0123456789") == std::string::npos;
        };
        // Only square sizes of up to four digits pass. For "256x256@2" both numbers are 256 once
        // "@2" is cut from the second, but the directory keeps the full "256x256@2".
        if (digits(a) && a == b) return t.data_dir / "icons" / "hicolor" / size / "apps" / (t.identifier + ".png");
    }
    return {};
}

}  // namespace

tabulexa::Outcome install_package(const VerifiedPackage& package, const InstallTarget& target) {
    MappedFile file;
    if (auto mapped = file.map(package.file()); !mapped) return mapped;
    // The mapping stays open until the inner call returns, as the entries it reads are views into
    // it.
    return install_package(file.view(), target);
}

// Works in three phases: check the complete list of entries, stage the files, then rename them.
// Nothing is written before the first phase has accepted the archive, so an unexpected, repeated
// or missing file leaves the installation untouched.
tabulexa::Outcome install_package(std::string_view package, const InstallTarget& target) {
    auto read = read_tar(package);
    if (!read) return read.error();
    const std::vector<TarEntry>& entries = *read;
    struct Staged {
        fs::path temp, final_path;
        bool program;
    };
    std::vector<std::pair<fs::path, const TarEntry*>> plan;
    std::set<fs::path> destinations;
    bool has_program = false;
    for (const auto& e : entries) {
        fs::path dest = destination(e.path, target);
        if (dest.empty()) return tabulexa::fail("update package holds an unexpected file: " + e.path);
        // Two entries for one file would share a staging name and half-install the package.
        if (!destinations.insert(dest).second)
            return tabulexa::fail("update package holds more than one entry for " + dest.string() + ": " + e.path);
        if (dest == target.program) {
            if (e.data.empty()) return tabulexa::fail("update package holds an empty program");
            has_program = true;
        }
        // The pointer into entries stays valid because that vector is not changed afterwards.
        plan.emplace_back(dest, &e);
    }
    if (!has_program) return tabulexa::fail("update package holds no program (bin/tabulexa)");

    // Stage every file beside its destination, so each rename stays on one file system.
    std::vector<Staged> staged;
    auto stage_all = [&]() -> tabulexa::Outcome {
        for (const auto& [dest, entry] : plan) {
            std::error_code ec;
            fs::create_directories(dest.parent_path(), ec);
            if (ec) return tabulexa::fail("cannot create " + dest.parent_path().string() + ": " + ec.message());
            const bool program = dest == target.program;
            std::string temp_name = ".";  // built by appending: no "literal" + string temporaries
            temp_name += dest.filename().string();
            temp_name += ".update-";
            temp_name += std::to_string(::getpid());
            fs::path temp = dest.parent_path() / temp_name;
            ::unlink(temp.c_str());  // left by an earlier attempt of this process id
            int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, program ? 0755 : 0644);
            if (fd < 0) return tabulexa::fail("cannot write " + temp.string() + ": " + std::strerror(errno));
            // Recorded right after creation, before the first byte is written, so the cleanup
            // below also finds a file whose write failed halfway.
            staged.push_back({temp, dest, program});
            const char* p = entry->data.data();
            std::size_t left = entry->data.size();
            while (left > 0) {
                ssize_t n = ::write(fd, p, left);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    std::string err = std::strerror(errno);
                    ::close(fd);
                    return tabulexa::fail("cannot write " + temp.string() + ": " + err);
                }
                p += n;
                left -= static_cast<std::size_t>(n);
            }
            ::fchmod(fd, program ? 0755 : 0644);
            // As in write_file_atomic, the content is flushed before any rename gives it its final
            // name.
            bool synced = ::fsync(fd) == 0;
            ::close(fd);
            if (!synced) return tabulexa::fail("cannot write " + temp.string() + ": " + std::strerror(errno));
        }
        return tabulexa::Unit{};
    };
    if (auto done = stage_all(); !done) {
        // No rename has happened yet, so removing the staged files restores the state before the
        // call, apart from directories that were created.
        for (const auto& s : staged) ::unlink(s.temp.c_str());
        return done;
    }
    // Desktop entry and icons first, the program last: the old program runs until the new
    // one has replaced it in one rename.
    std::stable_partition(staged.begin(), staged.end(), [](const Staged& s) { return !s.program; });
    for (std::size_t i = 0; i < staged.size(); ++i) {
        if (::rename(staged[i].temp.c_str(), staged[i].final_path.c_str()) != 0) {
            std::string err = std::strerror(errno);
            // Staged files from the failing one onwards are removed; those before it have already
            // been renamed into place. As the program is last, any failure here leaves the old
            // program installed.
            for (std::size_t j = i; j < staged.size(); ++j) ::unlink(staged[j].temp.c_str());
            return tabulexa::fail("cannot install " + staged[i].final_path.string() + ": " + err);
        }
    }
    return tabulexa::Unit{};
}

}  // namespace plugins
