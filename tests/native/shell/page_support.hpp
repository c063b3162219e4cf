// Helpers for tests that drive real WebKitGTK pages inside the running event loop.
#pragma once

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <webkit2/webkit2.h>

#include "shell/ipc.hpp"

// Spins the main context until `done` holds; false after `seconds`.
inline bool wait_until(const std::function<bool()>& done, double seconds = 60) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        // Checked after `done`, so a condition that already holds gives true even with no time
        // left.
        if (std::chrono::steady_clock::now() > deadline) return false;
        // FALSE keeps the call from blocking, so the deadline is still looked at when no event
        // arrives.
        g_main_context_iteration(nullptr, FALSE);
        // Sleeps only when nothing is queued: a burst of events is worked off without pauses, and
        // an idle wait does not spin the processor.
        if (!g_main_context_pending(nullptr)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Both conditions are needed: a view that has not started its new load is not loading either, and
// only the address tells that page from the wanted one. The address is null before the first load.
inline bool wait_loaded(WebKitWebView* view, const std::string& uri_prefix) {
    return wait_until([&] {
        const char* uri = webkit_web_view_get_uri(view);
        return uri && std::string(uri).starts_with(uri_prefix) && !webkit_web_view_is_loading(view);
    });
}

// Runs `body` as an async function in the page's main frame; its JSON-able result.
inline shell::Json page_eval(WebKitWebView* view, const std::string& body) {
    // Filled in by the callback, which runs on this same thread while wait_until spins the main
    // context, so no lock is needed.
    struct State {
        bool done = false;
        shell::Json value;
        std::string error;
    } state;
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* object, GAsyncResult* result, gpointer data) {
            auto* s = static_cast<State*>(data);
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(object), result, &error);
            if (!value) {
                s->error = error ? error->message : "script failed";
                if (error) g_error_free(error);
            } else {
                char* json = jsc_value_to_json(value, 0);
                // A result without a JSON form, such as undefined, gives a null string and so a
                // default Json, not an error.
                s->value = json ? shell::Json::parse(json, nullptr, false) : shell::Json();
                g_free(json);
                g_object_unref(value);
            }
            s->done = true;
        },
        &state);
    if (!wait_until([&] { return state.done; })) throw std::runtime_error("page script timed out: " + body);
    if (!state.error.empty()) throw std::runtime_error("page script failed: " + state.error);
    return state.value;
}

// A loopback HTTP server that answers every request with one HTML page.
class LoopbackPage {
public:
    explicit LoopbackPage(std::string html) : html_(std::move(html)) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd_, 16) != 0)
            throw std::runtime_error("cannot listen on loopback");
        // The port was left at 0, so the system picked a free one at bind; getsockname reads it
        // back for url().
        socklen_t length = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Started last: the socket already listens and html_ and port_ are set, so a client may
        // connect as soon as the constructor returns.
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackPage() {
        // Wakes the thread blocked in accept, which then fails and ends serve(). On Linux close
        // alone would not wake it, and join would wait forever.
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        thread_.join();
    }
    std::string url(const std::string& path = "/") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    void serve() {
        for (;;) {
            int client = accept(fd_, nullptr, nullptr);
            if (client < 0) return;
            char buffer[8192];
            std::string request;
            // Searches all that was received so far, since the blank line ending the headers may
            // be split over two reads.
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            std::string response = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                                   std::to_string(html_.size()) + "\r\nConnection: close\r\n\r\n" + html_;
            // MSG_NOSIGNAL turns a connection the client has already closed into an error here
            // instead of a SIGPIPE that ends the test program.
            send(client, response.data(), response.size(), MSG_NOSIGNAL);
            close(client);
        }
    }

    std::string html_;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};
