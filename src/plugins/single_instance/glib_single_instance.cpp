#include "plugins/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <glib-unix.h>
#include <glib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <list>
#include <memory>
#include <sstream>

#include "protocol.hpp"

namespace plugins {

namespace {

std::vector<std::string> own_arguments() {
    // The process's own argument vector, argument 0 first, as the kernel holds it.
    std::vector<std::string> args;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string all = ss.str();
    std::size_t start = 0;
    while (start < all.size()) {
        auto end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        args.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

std::string own_cwd() {
    char* dir = g_get_current_dir();
    std::string cwd = dir ? dir : "";
    g_free(dir);
    // A directory that is not valid text is sent empty.
    if (!g_utf8_validate(cwd.data(), static_cast<gssize>(cwd.size()), nullptr)) cwd.clear();
    return cwd;
}

bool fill_address(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Sends the hand-over to the running instance and waits for its acknowledgement.
// False when nobody answers on the socket.
bool hand_over(const std::string& socket_path, const std::string& payload) {
    sockaddr_un addr;
    if (!fill_address(socket_path, addr)) return false;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return false;
    }
    // A running instance that never answers must not hold this start for ever.
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    bool sent = write_all(fd, single_instance::encode_frame(single_instance::kHandoverTag, payload));
    if (sent) {
        // The running instance answers once its callback has run.
        char ack = 0;
        ssize_t n;
        do n = ::recv(fd, &ack, 1, 0);
        while (n < 0 && errno == EINTR);
    }
    ::close(fd);
    return sent;
}

// Connections that have not sent their frame yet: at most this many are kept (the oldest goes
// first), and each is closed when its frame has not arrived within the read time limit.
constexpr std::size_t kMaxConnections = 16;
constexpr guint kReadTimeLimitSeconds = 5;

// Written into the lock file by an instance that is ending.
constexpr char kClosingMark[] = "closing\n";
// How long a start waits for an ending instance to be gone.
constexpr int kClosingWaitMs = 30000;

bool set_lock_text(int fd, std::string_view text) {
    return ::ftruncate(fd, 0) == 0 &&
           (text.empty() || ::pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()));
}

struct Server;

struct Connection {
    Server* server = nullptr;
    int fd = -1;
    guint source = 0;
    guint timer = 0;
    std::string buffer;
};

struct Server {
    shell::App* app = nullptr;
    SecondInstanceCallback callback;
    single_instance::Endpoint endpoint;
    int lock_fd = -1;
    int listen_fd = -1;
    guint listen_source = 0;
    bool owner = false;
    bool ending = false;  // marked as closing: the lock is kept until the process ends
    std::list<Connection*> connections;  // oldest first

    void drop(Connection* c) {
        if (c->source) g_source_remove(c->source);
        if (c->timer) g_source_remove(c->timer);
        ::close(c->fd);
        connections.remove(c);
        delete c;
    }
    void close_connections() {
        while (!connections.empty()) drop(connections.front());
        if (listen_source) g_source_remove(listen_source);
        listen_source = 0;
        if (listen_fd >= 0) {
            ::close(listen_fd);
            listen_fd = -1;
            if (owner) ::unlink(endpoint.socket_path.c_str());
        }
    }
    void close_all() {
        close_connections();
        if (ending) return;  // the lock is the kernel's to release, when the process has ended
        if (lock_fd >= 0) {
            if (owner) ::flock(lock_fd, LOCK_UN);
            ::close(lock_fd);
            lock_fd = -1;
        }
        owner = false;
    }
    // At exit: no more hand-overs, but the lock stays until the process has ended (the kernel
    // releases it), marked as closing, so that a start meanwhile waits instead of running beside.
    // The mark goes first: a start that finds the socket gone must already see it.
    void close_for_exit() {
        ending = owner;
        if (owner && lock_fd >= 0 && !set_lock_text(lock_fd, kClosingMark))
            std::fprintf(stderr, "single instance: cannot mark %s as closing\n", endpoint.lock_path.c_str());
        close_connections();
    }
    ~Server() { close_all(); }
};

gboolean on_readable(gint fd, GIOCondition cond, gpointer data) {
    auto* c = static_cast<Connection*>(data);
    Server* server = c->server;
    char chunk[4096];
    ssize_t n = (cond & G_IO_IN) ? ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT) : 0;
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
    if (n <= 0) {
        c->source = 0;  // removed by returning G_SOURCE_REMOVE
        server->drop(c);
        return G_SOURCE_REMOVE;
    }
    c->buffer.append(chunk, static_cast<std::size_t>(n));
    auto frame = single_instance::parse_frame(c->buffer);
    if (frame && !*frame) return G_SOURCE_CONTINUE;  // incomplete; an oversized frame is dropped below
    c->source = 0;
    if (c->timer) g_source_remove(c->timer);
    c->timer = 0;
    server->connections.remove(c);
    if (frame && (*frame)->tag == single_instance::kHandoverTag && server->callback) {
        auto h = single_instance::decode_payload((*frame)->payload);
        server->callback(*server->app, std::move(h.args), std::move(h.cwd));
    }
    char ack = 1;
    (void)::send(fd, &ack, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(c->fd);
    delete c;
    return G_SOURCE_REMOVE;
}

gboolean on_read_time_limit(gpointer data) {
    auto* c = static_cast<Connection*>(data);
    c->timer = 0;  // removed by returning G_SOURCE_REMOVE
    c->server->drop(c);
    return G_SOURCE_REMOVE;
}

gboolean on_accept(gint fd, GIOCondition, gpointer data) {
    auto* server = static_cast<Server*>(data);
    int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) return G_SOURCE_CONTINUE;
    // Only starts by the same user may hand over.
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
        ::close(client);
        return G_SOURCE_CONTINUE;
    }
    if (server->connections.size() >= kMaxConnections) server->drop(server->connections.front());
    auto* conn = new Connection{server, client, 0, 0, {}};
    server->connections.push_back(conn);
    conn->source = g_unix_fd_add(client, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_readable, conn);
    conn->timer = g_timeout_add_seconds(kReadTimeLimitSeconds, on_read_time_limit, conn);
    return G_SOURCE_CONTINUE;
}

std::string runtime_dir() {
    const char* dir = g_get_user_runtime_dir();
    return dir ? dir : "/tmp";
}

bool start_listening(Server& s) {
    sockaddr_un addr;
    if (!fill_address(s.endpoint.socket_path, addr)) return false;
    ::unlink(s.endpoint.socket_path.c_str());  // stale socket of an instance that is gone
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    mode_t old = ::umask(0077);
    int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::umask(old);
    if (rc != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        return false;
    }
    s.listen_fd = fd;
    s.listen_source = g_unix_fd_add(fd, G_IO_IN, on_accept, &s);
    return true;
}

// The lock file, never through a link (the runtime directory may be shared): a link or another
// file type in its place is removed once and the file made anew. -1 when that fails too.
int open_lock(const std::string& path) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
        struct stat st{};
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid()) return fd;
        if (fd >= 0) ::close(fd);
        if (attempt == 0) ::unlink(path.c_str());
    }
    std::fprintf(stderr, "single instance: cannot open the lock %s safely; running on its own\n", path.c_str());
    return -1;
}

bool closing(int lock_fd) {
    char text[sizeof kClosingMark] = {};
    ssize_t n = ::pread(lock_fd, text, sizeof text - 1, 0);
    return n == static_cast<ssize_t>(sizeof kClosingMark - 1) && std::strcmp(text, kClosingMark) == 0;
}

void become_owner(Server& s) {
    s.owner = true;
    [[maybe_unused]] bool cleared = set_lock_text(s.lock_fd, "");  // the mark of the instance before
    if (!start_listening(s))
        std::fprintf(stderr, "single instance: cannot listen on %s: %s\n", s.endpoint.socket_path.c_str(),
                     std::strerror(errno));
}

}  // namespace

shell::Plugin single_instance_plugin(SecondInstanceCallback on_second_instance) {
    auto server = std::make_shared<Server>();
    server->callback = std::move(on_second_instance);

    shell::Plugin plugin;
    plugin.name = "single-instance";
    plugin.init = [server](shell::App& app) -> tabulexa::Outcome {
        server->app = &app;
        server->endpoint = single_instance::endpoint_for(runtime_dir(), app.context().identifier);
        g_mkdir_with_parents(runtime_dir().c_str(), 0700);

        // The lock marks the running instance; whoever holds it owns the socket.
        server->lock_fd = open_lock(server->endpoint.lock_path);
        if (server->lock_fd >= 0 && ::flock(server->lock_fd, LOCK_EX | LOCK_NB) == 0) {
            become_owner(*server);
            return tabulexa::Unit{};
        }
        // Another instance holds the lock: hand over, or run independently when it does not answer.
        std::string payload = single_instance::encode_payload(own_cwd(), own_arguments());
        if (hand_over(server->endpoint.socket_path, payload)) {
            // Ends the start here: no further plugin and no window; the shell's exit clean-up runs.
            server->close_all();
            server->callback = nullptr;
            app.exit(0);
            return tabulexa::Unit{};
        }
        // An instance that is ending answers no more: wait until it is gone and take over.
        if (server->lock_fd >= 0 && closing(server->lock_fd)) {
            for (int waited = 0; waited < kClosingWaitMs; waited += 100) {
                if (::flock(server->lock_fd, LOCK_EX | LOCK_NB) == 0) {
                    become_owner(*server);
                    return tabulexa::Unit{};
                }
                g_usleep(100 * 1000);
            }
        }
        server->callback = nullptr;
        return tabulexa::Unit{};
    };
    plugin.on_exit = [server](shell::App&) { server->close_for_exit(); };
    return plugin;
}

}  // namespace plugins
