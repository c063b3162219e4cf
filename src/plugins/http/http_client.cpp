/*
 * Runs HTTP requests on libcurl, with a worker thread for each http(s) request sent and one store
 * of cookies, DNS results and TLS sessions for all. fetch checks a request and files it under an
 * id, send starts it, read_body collects the body and drops the id, and cancel drops it early.
 * perform follows redirects itself, one curl transfer per hop, so that a new target is tested
 * against the request's scopes first. mutex_ guards the request and worker lists, a request's own
 * mutex its progress; where both are held, mutex_ comes first. data URLs are decoded inside send,
 * without a thread.
 */
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "plugins/http.hpp"
#include "plugins/store.hpp"
#include "plugins/updater.hpp"
#include "shell/body_file.hpp"
#include "shell/url_pattern.hpp"
#include "text/base64.hpp"
#include "text/percent.hpp"

namespace plugins {

namespace fs = std::filesystem;

// The state of one request, shared through shared_ptr by the table, the worker and the calling
// threads, so it outlives its removal from the table while a transfer still runs.
struct HttpClient::Request {
    // Settled in fetch and not changed afterwards, so the worker reads it without the lock.
    HttpRequestConfig config;
    bool data_url = false;
    std::vector<std::string> allow_scopes, deny_scopes;  // redirect targets pass the same test
    int response_status = 0;                             // of the response being received
    bool following = false;                              // its body is a redirect's, not ours

    // Guards the progress, head, body and callbacks below; `cancelled` is atomic instead, so that
    // curl's callbacks can test it without waiting.
    std::mutex mutex;
    std::atomic<bool> cancelled{false};
    bool sent = false;
    // The head has been handed out or may be; from then on a redirect is no longer followed.
    bool head_ready = false;
    bool finished = false;
    std::string error;  // set when the transfer failed
    HttpResponseHead head;
    // The text after the code in the status line; empty when the server sends none, as in HTTP/2,
    // and then reason_phrase fills in.
    std::string status_line_reason;
    shell::BodyFile body;  // written as it arrives, sealed when the transfer has finished
    HeadCallback on_head;
    BodyCallback on_body;
};

struct HttpClient::Worker {
    std::thread thread;
    // Set as the thread's last act, so joining a worker that has it waits only for the thread to
    // end.
    std::atomic<bool> done{false};
};

namespace {

// Room for a body of `length` bytes as the server announced it (bounded: the header is the
// peer's word, and the limit was checked against it): a large one goes straight into its file.
void reserve_body(shell::BodyFile& body, curl_off_t length, std::uint64_t most) {
    if (length <= 0 || static_cast<std::uint64_t>(length) > most) return;
    static_cast<void>(body.reserve(static_cast<std::size_t>(length)));  // on failure the body is kept as it arrives
}

// The finished body, sealed for handing on as it is.
tabulexa::Result<shell::Body> sealed(shell::BodyFile& body) {
    auto done = body.seal("application/octet-stream");
    if (!done) return tabulexa::fail("the reply body could not be kept: " + done.error().message);
    return done;
}

// The head, or the request's failure when `error` is set.
tabulexa::Result<HttpResponseHead> head_or_failure(HttpResponseHead head, const std::string& error) {
    if (!error.empty()) return tabulexa::fail(error);
    return head;
}

constexpr const char* kCancelled = "request cancelled";

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

bool valid_token(const std::string& s) {
    if (s.empty()) return false;
    for (unsigned char c : s)
        if (!(std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c))) return false;
    return true;
}

// Owns a curl handle and its header list. `h` is null when curl could not create one, which users
// have to test.
struct Easy {
    CURL* h = curl_easy_init();
    // curl does not copy this list when it is set as an option, so it must last as long as
    // transfers use it.
    curl_slist* headers = nullptr;
    ~Easy() {
        curl_slist_free_all(headers);
        if (h) curl_easy_cleanup(h);
    }
};

}  // namespace

// Splits at the first comma, takes ";base64" off the end of the front part and leaves the rest as
// the MIME type. "data:,a%20b" has an empty front part, so it gives "text/plain;charset=US-ASCII"
// and the bytes "a b".
tabulexa::Result<std::pair<std::string, std::string>> decode_data_url(const std::string& url) {
    if (lower(url.substr(0, 5)) != "data:") return tabulexa::fail("not a data URL");
    auto comma = url.find(',', 5);
    if (comma == std::string::npos) return tabulexa::fail("invalid data URL: no comma");
    std::string meta = url.substr(5, comma - 5);
    std::string data = url.substr(comma + 1);
    // The fragment is no part of the data. It goes before decoding, while an escaped "%23" cannot
    // yet be mistaken for "#".
    if (auto hash = data.find('#'); hash != std::string::npos) data.resize(hash);
    bool base64 = false;
    while (!meta.empty() && meta.back() == ' ') meta.pop_back();
    if (meta.size() >= 7 && lower(meta.substr(meta.size() - 7)) == ";base64") {
        base64 = true;
        meta.resize(meta.size() - 7);
        while (!meta.empty() && meta.back() == ' ') meta.pop_back();
    }
    while (!meta.empty() && meta.front() == ' ') meta.erase(0, 1);
    // A front part that begins with parameters keeps them: ";charset=utf-8" becomes
    // "text/plain;charset=utf-8".
    if (meta.empty() || meta.front() == ';') meta = "text/plain" + (meta.empty() ? ";charset=US-ASCII" : meta);
    // Percent-decoding comes first since base64 signs may be escaped: "%3D" has to be "=" before
    // the base64 decoder, which refuses "%".
    std::string bytes = tabulexa::text::percent_decode(data);
    if (base64) {
        auto decoded = tabulexa::text::base64_decode(bytes);
        if (!decoded) return tabulexa::fail("invalid data URL: bad base64 content");
        bytes = std::move(*decoded);
    }
    return std::pair(meta, bytes);
}

std::string reason_phrase(int status) {
    static const std::map<int, const char*> phrases = {
        {100, "Continue"}, {101, "Switching Protocols"}, {200, "OK"}, {201, "Created"}, {202, "Accepted"},
        {203, "Non-Authoritative Information"}, {204, "No Content"}, {205, "Reset Content"},
        {206, "Partial Content"}, {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"},
        {303, "See Other"}, {304, "Not Modified"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"},
        {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"},
        {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"}, {408, "Request Timeout"},
        {409, "Conflict"}, {410, "Gone"}, {411, "Length Required"}, {412, "Precondition Failed"},
        {413, "Content Too Large"}, {414, "URI Too Long"}, {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"}, {417, "Expectation Failed"}, {421, "Misdirected Request"},
        {422, "Unprocessable Content"}, {425, "Too Early"}, {426, "Upgrade Required"},
        {428, "Precondition Required"}, {429, "Too Many Requests"}, {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"}, {500, "Internal Server Error"}, {501, "Not Implemented"},
        {502, "Bad Gateway"}, {503, "Service Unavailable"}, {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"}};
    auto it = phrases.find(status);
    return it == phrases.end() ? "" : it->second;
}

// ---- cookie jar shared by every request --------------------------------------------------

struct ShareLock {
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* ud) {
        static_cast<HttpClient*>(ud)->share_locks_[static_cast<int>(data) & 7].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* ud) {
        static_cast<HttpClient*>(ud)->share_locks_[static_cast<int>(data) & 7].unlock();
    }
};

HttpClient::HttpClient(fs::path cookie_file, std::uint64_t max_body_bytes)
    : cookie_file_(std::move(cookie_file)), max_body_(max_body_bytes) {
    // curl's global set-up has to run before the first handle is made, and once is enough however
    // many clients there are.
    static std::once_flag curl_init;
    std::call_once(curl_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURLSH* sh = curl_share_init();
    if (!sh) {
        // A constructor cannot return the failure, so fetch reports this text for every request.
        unusable_ = "cannot create the HTTP client";
        return;
    }
    curl_share_setopt(sh, CURLSHOPT_LOCKFUNC, ShareLock::lock);
    curl_share_setopt(sh, CURLSHOPT_UNLOCKFUNC, ShareLock::unlock);
    // The share keeps this pointer for its lock functions, so the client must stay at its address
    // until the share is gone.
    curl_share_setopt(sh, CURLSHOPT_USERDATA, this);
    curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    share_ = sh;
    // Load the jar into the shared cookie store.
    Easy e;
    if (!e.h) {
        unusable_ = "cannot create the HTTP client";
        return;
    }
    curl_easy_setopt(e.h, CURLOPT_SHARE, sh);
    std::error_code ec;
    if (fs::exists(cookie_file_, ec)) {
        curl_easy_setopt(e.h, CURLOPT_COOKIEFILE, cookie_file_.c_str());
        // "RELOAD" reads the file named above at once; otherwise curl would wait until a transfer
        // starts.
        curl_easy_setopt(e.h, CURLOPT_COOKIELIST, "RELOAD");
    } else {
        curl_easy_setopt(e.h, CURLOPT_COOKIEFILE, "");  // cookie engine on, nothing to read
    }
    save_cookies_if_changed(e.h);  // remembers what is on disk, drops expired entries
}

std::string HttpClient::body_too_long_error() const {
    return "the reply body is larger than " + std::to_string(max_body_ >> 20) + " MiB; the transfer was cut off";
}

HttpClient::~HttpClient() {
    shutdown();
    if (share_) curl_share_cleanup(static_cast<CURLSH*>(share_));
}

// Asks the running transfers to stop and waits until their threads have ended. A second call finds
// no workers left, so the destructor may repeat an earlier call.
void HttpClient::shutdown() {
    std::vector<std::unique_ptr<Worker>> workers;
    std::vector<std::shared_ptr<Request>> requests;
    {
        std::lock_guard lock(mutex_);
        // Set in the same locked step that takes the workers, so no later send can start one that
        // would not be joined.
        stopping_ = true;
        workers.swap(workers_);
        for (auto& [rid, r] : requests_) requests.push_back(r);
    }
    for (auto& r : requests) r->cancelled = true;
    // Joined without mutex_: a worker delivering a body takes it to erase its request, and the two
    // threads would wait for each other.
    for (auto& w : workers) w->thread.join();
}

// Runs after every hop, so a cookie set by a redirect is kept even if a later hop fails. The jar
// is written only when its text differs from the last one saved.
void HttpClient::save_cookies_if_changed(void* easy) {
    curl_slist* list = nullptr;
    if (curl_easy_getinfo(static_cast<CURL*>(easy), CURLINFO_COOKIELIST, &list) != CURLE_OK) return;
    std::vector<std::string> lines;
    for (auto* p = list; p; p = p->next) lines.emplace_back(p->data);
    curl_slist_free_all(list);
    // Sorted, so that the same cookies in another order do not count as a change.
    std::sort(lines.begin(), lines.end());
    std::string text = "# Netscape HTTP Cookie File\n";
    for (const auto& l : lines) text += l + "\n";
    // Covers comparing and writing together; otherwise two workers could write in turn and leave
    // `saved_cookies_` describing a text that is not in the file.
    std::lock_guard lock(cookie_save_mutex_);
    if (text == saved_cookies_) return;
    std::error_code ec;
    if (saved_cookies_.empty() && lines.empty() && !fs::exists(cookie_file_, ec)) {
        saved_cookies_ = text;  // nothing yet: no file until the first cookie arrives
        return;
    }
    // On failure the cookies stay in memory; the next change tries again.
    if (write_file_atomic(cookie_file_, text, 0600)) saved_cookies_ = text;
}

// ---- requests ----------------------------------------------------------------------------

tabulexa::Result<std::uint64_t> HttpClient::fetch(const HttpRequestConfig& config,
                                                  const std::vector<std::string>& allow_scopes,
                                                  const std::vector<std::string>& deny_scopes) {
    if (!unusable_.empty()) return tabulexa::fail(unusable_);
    auto url = shell::parse_url(config.url);
    if (!url) return tabulexa::fail("invalid url: " + config.url);
    auto req = std::make_shared<Request>();
    req->config = config;
    if (url->scheme == "http" || url->scheme == "https") {
        auto allowed = shell::url_allowed(*url, allow_scopes, deny_scopes);
        if (!allowed) return allowed.error();
        if (!*allowed) return tabulexa::fail("url not allowed on the configured scope: " + url->href());
        // The normalised form is what passed the scope test, so that same form is requested.
        req->config.url = url->href();
        req->allow_scopes = allow_scopes;
        req->deny_scopes = deny_scopes;
    } else if (url->scheme == "data") {
        req->data_url = true;
    } else {
        return tabulexa::fail("scheme " + url->scheme + " not supported");
    }
    if (!valid_token(req->config.method)) return tabulexa::fail("invalid method " + req->config.method);
    // Header lines reach the server as given, so a line break in a value would start a header of
    // its own.
    for (const auto& [k, v] : req->config.headers)
        if (!valid_token(k) || v.find_first_of("\r\n") != std::string::npos || v.find('\0') != std::string::npos)
            return tabulexa::fail("invalid header " + k);
    std::lock_guard lock(mutex_);
    const auto rid = next_rid_++;
    requests_.emplace(rid, std::move(req));
    return rid;
}

std::shared_ptr<HttpClient::Request> HttpClient::find(std::uint64_t rid) {
    std::lock_guard lock(mutex_);
    auto it = requests_.find(rid);
    return it == requests_.end() ? nullptr : it->second;
}

void HttpClient::reap() {
    // mutex_ held by the caller
    for (auto it = workers_.begin(); it != workers_.end();) {
        if ((*it)->done) {
            (*it)->thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
}

// On success `done` gets the head when the first piece of the body arrives, or at the end when
// there is none; read_body hands over the body. For http(s) that happens on the worker's thread,
// for data URLs inside this call.
void HttpClient::send(std::uint64_t rid, HeadCallback done) {
    auto req = find(rid);
    if (!req) return done(tabulexa::fail("invalid resource id: " + std::to_string(rid)));
    {
        std::lock_guard lock(req->mutex);
        if (req->sent) return done(tabulexa::fail("request " + std::to_string(rid) + " was already sent"));
        req->sent = true;
        req->on_head = std::move(done);
    }
    if (req->data_url) {
        HeadCallback cb;
        HttpResponseHead head;
        std::string error;
        if (auto decoded = decode_data_url(req->config.url)) {
            auto& [mime, bytes] = *decoded;
            head.status = 200;
            head.status_text = "OK";
            head.url = req->config.url;
            head.headers = {{"content-type", mime}};
            std::lock_guard lock(req->mutex);
            req->head = head;
            req->body.clear();
            auto kept = req->config.method == "HEAD" ? tabulexa::Outcome(tabulexa::Unit{})
                                                     : req->body.append(bytes.data(), bytes.size());
            if (kept)
                req->head_ready = true;
            else
                error = "the body could not be kept: " + kept.error().message;
            req->error = error;
            req->finished = true;
        } else {
            std::lock_guard lock(req->mutex);
            error = decoded.error().message;
            req->error = error;
            req->finished = true;
        }
        {
            std::lock_guard lock(req->mutex);
            cb = std::move(req->on_head);
            req->on_head = nullptr;
        }
        if (cb) cb(head_or_failure(std::move(head), error));
        return;
    }
    // Held from the test of `stopping_` until the worker is in the list, so shutdown either finds
    // this worker or is noticed here.
    std::lock_guard lock(mutex_);
    if (stopping_) {
        std::lock_guard rl(req->mutex);
        auto cb = std::move(req->on_head);
        req->on_head = nullptr;
        if (cb) cb(tabulexa::fail(kCancelled));
        return;
    }
    reap();
    auto worker = std::make_unique<Worker>();
    Worker* w = worker.get();
    // The thread shares ownership of the request but has plain pointers to the client and its
    // Worker; both last because shutdown joins the thread before they go.
    w->thread = std::thread([this, req, w] {
        perform(req);
        w->done = true;
    });
    workers_.push_back(std::move(worker));
}

namespace {

bool is_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// on_header_line stores names in lower case, so a plain comparison is enough. A redirect status
// without this header is treated as the answer.
bool has_location(const HttpResponseHead& head) {
    for (const auto& [k, v] : head.headers)
        if (k == "location" && !v.empty()) return true;
    return false;
}

// What the callbacks of one transfer share.
struct Transfer {
    HttpClient::Request* req;
    CURL* h;
    std::uint64_t max_body;
    // Tells the size limit apart from other stopped writes, which curl reports with the same error
    // code.
    bool too_long = false;
    std::string write_error;  // the body could not be kept
};

// Hands the head, or the failure `err`, to the one waiting for it; a head goes out once.
void deliver_head(HttpClient::Request& req, const std::string& err) {
    HttpClient::HeadCallback cb;
    HttpResponseHead head;
    {
        std::lock_guard lock(req.mutex);
        if (req.head_ready && err.empty()) return;
        if (err.empty()) req.head_ready = true;
        // Taken out under the lock, so that cancel or finish on another thread cannot call it a
        // second time, and called after unlocking, since it may come back into the client.
        cb = std::move(req.on_head);
        req.on_head = nullptr;
        head = req.head;
    }
    if (cb) cb(head_or_failure(std::move(head), err));
}

// The status, final URL and status text of the response received last.
void record_head(Transfer& t) {
    long status = 0;
    char* eff = nullptr;
    curl_easy_getinfo(t.h, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(t.h, CURLINFO_EFFECTIVE_URL, &eff);
    std::lock_guard lock(t.req->mutex);
    t.req->head.status = static_cast<int>(status);
    t.req->head.url = eff ? eff : t.req->config.url;
    t.req->head.status_text =
        t.req->status_line_reason.empty() ? reason_phrase(static_cast<int>(status)) : t.req->status_line_reason;
}

// One header line: a status line starts a new response (a redirect's or a 1xx), any other
// line adds a header with its name in lower case.
size_t on_header_line(char* p, size_t size, size_t n, void* ud) {
    auto& t = *static_cast<Transfer*>(ud);
    std::string line(p, size * n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    std::lock_guard lock(t.req->mutex);
    if (line.rfind("HTTP/", 0) == 0) {
        // Drops the headers of the previous response, so the head handed out carries none from a
        // redirect or an interim reply.
        t.req->head.headers.clear();
        auto sp1 = line.find(' ');
        auto sp2 = sp1 == std::string::npos ? std::string::npos : line.find(' ', sp1 + 1);
        // In "HTTP/1.1 404 Not Found" the three characters after the first blank give 404, and the
        // text after the second gives "Not Found".
        t.req->response_status = sp1 == std::string::npos ? 0 : std::atoi(line.substr(sp1 + 1, 3).c_str());
        t.req->status_line_reason = sp2 == std::string::npos ? "" : line.substr(sp2 + 1);
    } else if (auto colon = line.find(':'); colon != std::string::npos) {
        std::string v = line.substr(colon + 1);
        auto b = v.find_first_not_of(" \t");
        v = b == std::string::npos ? "" : v.substr(b);
        while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.pop_back();
        t.req->head.headers.emplace_back(lower(line.substr(0, colon)), v);
    }
    return size * n;
}

// One piece of the body: the first one sends the head; the body is bounded and a redirect's
// body is skipped.
size_t on_body_piece(char* p, size_t size, size_t n, void* ud) {
    auto& t = *static_cast<Transfer*>(ud);
    // Returning fewer bytes than were passed in makes curl stop with a write error; perform then
    // sees the flag and reports the cancellation.
    if (t.req->cancelled) return 0;
    bool first;
    {
        std::lock_guard lock(t.req->mutex);
        // Must agree with the test in redirect_of: a piece let through here would hand out the
        // head, and the redirect would no longer be followed.
        if (t.req->config.max_redirections > 0 && is_redirect(t.req->response_status) && has_location(t.req->head))
            return size * n;  // the body of a redirect that is followed
        first = !t.req->head_ready;
    }
    if (first) {
        // A body announced past the limit fails before its head reaches the page.
        curl_off_t announced = -1;
        curl_easy_getinfo(t.h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        if (announced > 0 && static_cast<std::uint64_t>(announced) > t.max_body) {
            t.too_long = true;
            return 0;
        }
        record_head(t);
        deliver_head(*t.req, "");
    }
    std::lock_guard lock(t.req->mutex);
    if (first) {
        curl_off_t length = -1;
        curl_easy_getinfo(t.h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        reserve_body(t.req->body, length, t.max_body);
    }
    // Counted again as the bytes arrive: the announced length may be missing, and curl unpacks
    // compressed replies, so the kept size can exceed it.
    if (t.req->body.size() + size * n > t.max_body) {
        t.too_long = true;
        t.req->body.clear();  // nothing of it is kept
        return 0;
    }
    if (auto kept = t.req->body.append(p, size * n); !kept) {
        t.write_error = kept.error().message;
        t.req->body.clear();
        return 0;
    }
    return size * n;
}

int on_progress(void* ud, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // curl calls this even while no data comes in, so a stalled transfer can be cancelled too; 1
    // aborts it.
    return static_cast<Transfer*>(ud)->req->cancelled ? 1 : 0;
}

// The options that hold for every hop of the request: the shared cookie jar, protocols,
// headers and the callbacks above.
void configure(Easy& e, Transfer& t, void* share, char* curl_error) {
    const auto& cfg = t.req->config;
    curl_easy_setopt(e.h, CURLOPT_SHARE, static_cast<CURLSH*>(share));
    // Turns on the cookie engine for this handle without reading a file; the cookies come from the
    // share.
    curl_easy_setopt(e.h, CURLOPT_COOKIEFILE, "");
    // Keeps curl from using signals for timeouts, which do not go together with several threads.
    curl_easy_setopt(e.h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e.h, CURLOPT_ERRORBUFFER, curl_error);
    curl_easy_setopt(e.h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed by the hop loop, so that every target passes the scope first.
    curl_easy_setopt(e.h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e.h, CURLOPT_ACCEPT_ENCODING, "");
    if (cfg.connect_timeout_ms > 0) curl_easy_setopt(e.h, CURLOPT_CONNECTTIMEOUT_MS, cfg.connect_timeout_ms);
    bool has_agent = false;
    for (const auto& [k, v] : cfg.headers) {
        if (lower(k) == "user-agent") has_agent = true;
        // "Name;" sends a header with an empty value; "Name:" would remove it.
        e.headers = curl_slist_append(e.headers, (v.empty() ? k + ";" : k + ": " + v).c_str());
    }
    // Removes the header that curl may add to larger bodies, which makes it wait for a "100
    // Continue" first.
    e.headers = curl_slist_append(e.headers, "Expect:");
    if (!has_agent) curl_easy_setopt(e.h, CURLOPT_USERAGENT, "Tabulexa");
    curl_easy_setopt(e.h, CURLOPT_HTTPHEADER, e.headers);
    curl_easy_setopt(e.h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e.h, CURLOPT_HEADERFUNCTION, on_header_line);
    curl_easy_setopt(e.h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e.h, CURLOPT_WRITEFUNCTION, on_body_piece);
    curl_easy_setopt(e.h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e.h, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(e.h, CURLOPT_XFERINFOFUNCTION, on_progress);
}

// The target, method and body of one hop; `body` is null when the hop sends none.
void set_hop(CURL* h, const std::string& url, const std::string& method, const std::string* body) {
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // The handle is reused from hop to hop, so the custom method and the no-body flag of the last
    // hop are cleared before new ones are set.
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
    if (method == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (method == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        // With a body, POSTFIELDS below makes this a POST inside curl, and the custom name
        // replaces the word in the request line.
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    if (body) {
        // An explicit size lets the body contain NUL bytes. curl does not copy the data, so the
        // string must outlive the transfer; perform passes the one in the request's config.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->data());
    } else if (method == "POST") {
        // Without an explicit empty body curl would ask its read callback for the POST data, which
        // by default reads standard input.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, 0L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
    }
}

// A redirect the hop loop follows: the target's href and the redirect's status.
struct Redirect {
    std::string url;
    long status = 0;
};

// The redirect of the response just received, or nothing when that response is the answer; the
// error ends the request. A target must be http or https and pass the request's scopes again.
tabulexa::Result<std::optional<Redirect>> redirect_of(CURL* h, HttpClient::Request& req, long followed) {
    const auto& cfg = req.config;
    Redirect r;
    char* next = nullptr;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &r.status);
    curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &next);
    {
        std::lock_guard lock(req.mutex);
        if (!(cfg.max_redirections > 0 && is_redirect(static_cast<int>(r.status)) && next && has_location(req.head) &&
              !req.head_ready))
            return std::optional<Redirect>();
    }
    // With a limit of 2, `followed` passes at 0 and 1, and the third redirect fails because 3 > 2.
    if (followed + 1 > cfg.max_redirections)
        return tabulexa::fail("Maximum (" + std::to_string(cfg.max_redirections) + ") redirects followed");
    auto target = shell::parse_url(next);
    bool allowed = false;
    if (target && (target->scheme == "http" || target->scheme == "https")) {
        auto answer = shell::url_allowed(*target, req.allow_scopes, req.deny_scopes);
        if (!answer) return answer.error();
        allowed = *answer;
    }
    if (!allowed)
        return tabulexa::fail("url not allowed on the configured scope: " + (target ? target->href() : std::string(next)));
    r.url = target->href();
    return std::optional<Redirect>(std::move(r));
}

// Marks the request finished with `error` (empty on success) and hands the head and the sealed
// body to those waiting for them.
void finish(HttpClient::Request& req, const std::string& error) {
    HttpClient::BodyCallback body_cb;
    HttpClient::HeadCallback head_cb;
    HttpResponseHead head;
    tabulexa::Result<shell::Body> body = tabulexa::fail(error);
    {
        std::lock_guard lock(req.mutex);
        req.finished = true;
        req.error = error;
        // Covers replies without a body, whose head on_body_piece had no chance to deliver.
        if (error.empty()) req.head_ready = true;
        head_cb = std::move(req.on_head);
        req.on_head = nullptr;
        head = req.head;
        body_cb = std::move(req.on_body);
        req.on_body = nullptr;
        // With nobody waiting, the body stays unsealed in the request and read_body seals it
        // later.
        if (body_cb && error.empty()) body = sealed(req.body);
    }
    if (head_cb) head_cb(head_or_failure(std::move(head), error));
    if (body_cb) body_cb(std::move(body));
}

}  // namespace

void HttpClient::perform(const std::shared_ptr<Request>& req) {
    Easy e;
    std::string curl_error(CURL_ERROR_SIZE, '\0');
    CURLcode rc = CURLE_FAILED_INIT;
    std::string error;
    Transfer t{req.get(), e.h, max_body_, false, {}};
    if (e.h) {
        configure(e, t, share_, curl_error.data());
        const auto& cfg = req->config;
        std::string url = cfg.url;
        std::string method = cfg.method;
        const std::string* body = cfg.body ? &*cfg.body : nullptr;
        for (long followed = 0;; ++followed) {
            set_hop(e.h, url, method, body);
            // Without this test a cancel between two hops would still let the next connection
            // start.
            rc = req->cancelled ? CURLE_ABORTED_BY_CALLBACK : curl_easy_perform(e.h);
            save_cookies_if_changed(e.h);
            if (rc != CURLE_OK) break;
            auto redirect = redirect_of(e.h, *req, followed);
            if (!redirect) {
                error = redirect.error().message;
                break;
            }
            if (!*redirect) {
                record_head(t);
                break;
            }
            url = (*redirect)->url;
            // As browsers do: 303 turns into GET, and so do 301 and 302 after a POST.
            const long status = (*redirect)->status;
            // 307 and 308 change nothing, nor does a 301 in answer to a PUT: method and body go
            // out again.
            if ((status == 303 && method != "HEAD") || ((status == 301 || status == 302) && method == "POST")) {
                method = "GET";
                body = nullptr;
            }
            std::lock_guard lock(req->mutex);
            req->body.clear();
        }
    }
    // Cancelling and the size limit also end the transfer with a curl error, so their own messages
    // are chosen before curl's.
    if (req->cancelled) {
        error = kCancelled;
    } else if (t.too_long) {
        error = body_too_long_error();
    } else if (!t.write_error.empty()) {
        error = "the reply body could not be kept: " + t.write_error;
    } else if (error.empty() && rc != CURLE_OK) {
        // The buffer starts out filled with NULs, so c_str() ends at the end of curl's message and
        // is empty when curl wrote none.
        error = curl_error.c_str();
        if (error.empty()) error = curl_easy_strerror(rc);
    }
    finish(*req, error);
}

// May be called while the transfer runs or after it has finished. A body can be collected once,
// because its request leaves the table with it.
void HttpClient::read_body(std::uint64_t rid, BodyCallback done) {
    auto req = find(rid);
    if (!req) return done(tabulexa::fail("invalid resource id: " + std::to_string(rid)));
    tabulexa::Result<shell::Body> body = tabulexa::fail("");
    {
        std::lock_guard lock(req->mutex);
        if (!req->sent) return done(tabulexa::fail("request " + std::to_string(rid) + " was not sent"));
        if (req->on_body)
            return done(tabulexa::fail("the body of request " + std::to_string(rid) + " is already being read"));
        if (!req->finished) {
            // finish and cancel call this after releasing the request's mutex, so taking mutex_
            // here keeps to the lock order. After a cancel the entry is already gone and the erase
            // does nothing.
            req->on_body = [this, rid, done = std::move(done)](tabulexa::Result<shell::Body> b) {
                {
                    std::lock_guard lock(mutex_);
                    requests_.erase(rid);
                }
                done(std::move(b));
            };
            return;
        }
        body = req->error.empty() ? sealed(req->body) : tabulexa::Result<shell::Body>(tabulexa::fail(req->error));
    }
    {
        std::lock_guard lock(mutex_);
        requests_.erase(rid);
    }
    done(std::move(body));
}

// An unknown id is ignored, so a cancel that comes after the body was collected does nothing.
void HttpClient::cancel(std::uint64_t rid) {
    std::shared_ptr<Request> req;
    {
        std::lock_guard lock(mutex_);
        auto it = requests_.find(rid);
        if (it == requests_.end()) return;
        req = it->second;
        requests_.erase(it);
    }
    // Set before the waiting callbacks are answered, which does not wait for the worker: it
    // notices the flag at its next callback or hop, and finish then finds both slots empty.
    req->cancelled = true;
    HeadCallback head_cb;
    BodyCallback body_cb;
    {
        std::lock_guard lock(req->mutex);
        head_cb = std::move(req->on_head);
        req->on_head = nullptr;
        body_cb = std::move(req->on_body);
        req->on_body = nullptr;
    }
    if (head_cb) head_cb(tabulexa::fail(kCancelled));
    if (body_cb) body_cb(tabulexa::fail(kCancelled));
}

}  // namespace plugins
