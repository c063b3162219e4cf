/*
 * Gives pages an HTTP client through four commands. A page calls fetch to have a request admitted
 * and gets a resource id, passes that id to fetch_send for the status and headers, then to
 * fetch_read_body for the bytes, or to fetch_cancel to give up. Each handler checks its arguments,
 * rejects with the first error's message, and works on the single client that init places in the
 * app's state, so init has to succeed before a command can do anything.
 */
#include "../store/plugin_args.hpp"
#include "plugins/http.hpp"
#include "plugins/store.hpp"
#include "plugins/updater.hpp"
#include "shell/acl.hpp"
#include "text/base64.hpp"

namespace plugins {

namespace {

using shell::Invocation;
using shell::Json;
using shell::Reply;

#ifndef TABULEXA_API_MAX_BODY_MIB
#error "TABULEXA_API_MAX_BODY_MIB must give the largest reply body, in MiB"
#endif

struct HttpState {
    // The limit is widened to 64 bits before the shift from MiB to bytes: 64 gives 67108864, and
    // 4096 gives 2^32, which a 32-bit int could not hold.
    explicit HttpState(std::filesystem::path cookies)
        : client(std::move(cookies), std::uint64_t{TABULEXA_API_MAX_BODY_MIB} << 20) {}
    HttpClient client;
};

// The pointer is borrowed from the app's state, so callers must not delete it. Without a managed
// HttpState, as when init failed, the caller gets an error to pass on instead of a null pointer.
tabulexa::Result<HttpClient*> client(shell::App& app) {
    auto* s = app.state().get<HttpState>();
    if (!s) return tabulexa::fail("the http plugin is not initialised");
    return &s->client;
}

// The client and the resource id the call names, or the rejection.
tabulexa::Result<std::pair<HttpClient*, std::uint64_t>> client_and_rid(shell::App& app, const Invocation& inv) {
    auto a = args::object(inv);
    if (!a) return a.error();
    auto rid = args::rid(**a);
    if (!rid) return rid.error();
    auto c = client(app);
    if (!c) return c.error();
    return std::pair(*c, *rid);
}

// A scope entry is a URL pattern text, or the JSON text of a record whose "url" holds it.
std::vector<std::string> patterns(const std::vector<std::string>& entries) {
    // Each entry yields exactly one pattern, in order, so a list that has entries never comes out
    // empty; fetch relies on that when it tests for missing scopes. {"url":"X"} and "X" in quotes
    // both give X, while a record without a text "url" falls through and is kept as its whole
    // text.
    std::vector<std::string> out;
    for (const auto& e : entries) {
        if (!e.empty() && e.front() == '{') {
            // With exceptions turned off, malformed JSON gives a discarded value that is neither
            // object nor string, so the entry is kept verbatim.
            Json j = Json::parse(e, nullptr, false);
            if (j.is_object() && j.contains("url") && j["url"].is_string()) {
                out.push_back(j["url"].get<std::string>());
                continue;
            }
        }
        if (!e.empty() && e.front() == '"') {
            Json j = Json::parse(e, nullptr, false);
            if (j.is_string()) {
                out.push_back(j.get<std::string>());
                continue;
            }
        }
        out.push_back(e);
    }
    return out;
}

// Only "url" is mandatory; whatever else is absent keeps the default set in HttpRequestConfig. A
// wrong type is an error for the method, headers and body, but the two numeric settings are
// skipped when they are not numbers.
tabulexa::Result<HttpRequestConfig> request_config(const Json& a) {
    auto config = args::require(a, "clientConfig");
    if (!config) return config.error();
    const Json& c = **config;
    if (!c.is_object()) return tabulexa::fail("invalid argument clientConfig: expected an object");
    HttpRequestConfig cfg;
    auto url = args::text(c, "url");
    if (!url) return url.error();
    cfg.url = std::move(url).value();
    if (auto* m = args::find(c, "method")) {
        if (!m->is_string()) return tabulexa::fail("invalid argument method: expected a string");
        cfg.method = m->get<std::string>();
        // std::toupper is undefined for negative values, which a plain char may hold, hence the
        // cast to unsigned char first. "post" becomes "POST".
        for (auto& ch : cfg.method) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    if (auto* h = args::find(c, "headers")) {
        // The array form can repeat a header name; the object form holds one value per name.
        if (h->is_array()) {
            for (const auto& pair : *h) {
                if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
                    return tabulexa::fail("invalid argument headers: expected [name, value] pairs");
                cfg.headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
            }
        } else if (h->is_object()) {
            for (auto it = h->begin(); it != h->end(); ++it) {
                if (!it->is_string()) return tabulexa::fail("invalid argument headers: values must be strings");
                cfg.headers.emplace_back(it.key(), it->get<std::string>());
            }
        } else {
            return tabulexa::fail("invalid argument headers: expected [name, value] pairs");
        }
    }
    // "body" wins: when it is found, "bodyBase64" is neither decoded nor checked. An empty text
    // still sets the optional, which keeps an empty body distinct from none.
    if (auto* b = args::find(c, "body")) {
        if (!b->is_string()) return tabulexa::fail("invalid argument body: expected a string");
        cfg.body = b->get<std::string>();
    } else if (auto* b64 = args::find(c, "bodyBase64")) {
        if (!b64->is_string()) return tabulexa::fail("invalid argument bodyBase64: expected a string");
        auto body = tabulexa::text::base64_decode(b64->get<std::string>());
        if (!body) return tabulexa::fail("invalid argument bodyBase64: not base64");
        cfg.body = std::move(*body);
    }
    // Fractions are cut by the conversion to long, so 2.9 redirections become 2.
    if (auto* r = args::find(c, "maxRedirections"); r && r->is_number()) cfg.max_redirections = r->get<long>();
    if (auto* t = args::find(c, "connectTimeout"); t && t->is_number()) cfg.connect_timeout_ms = t->get<long>();
    return cfg;
}

Json head_json(const HttpResponseHead& h, std::uint64_t rid) {
    // Starting from an array makes a reply without headers give [] and not null. Pairs, unlike
    // object keys, preserve repeated names such as set-cookie.
    Json headers = Json::array();
    for (const auto& [k, v] : h.headers) headers.push_back(Json::array({k, v}));
    return {{"status", h.status}, {"statusText", h.status_text}, {"url", h.url}, {"headers", headers}, {"rid", rid}};
}

}  // namespace

shell::Plugin http_plugin() {
    shell::Plugin p;
    p.name = "http";
    p.init = [](shell::App& app) -> tabulexa::Outcome {
        auto dir = app_local_data_dir(app.context().identifier);
        if (!dir) return dir.error();
        app.state().manage<HttpState>(*dir / ".cookies");
        return tabulexa::Unit{};
    };
    p.on_exit = [](shell::App& app) {
        // State is missing here if init failed, hence the test. The shutdown waits for the
        // workers, whose callbacks still hold replies.
        if (auto* s = app.state().get<HttpState>()) s->client.shutdown();
    };
    p.commands["fetch"] = [](shell::App& app, const Invocation& inv, Reply reply) {
        auto a = args::object(inv);
        if (!a) return reply.reject(a.error().message);
        auto cfg = request_config(**a);
        if (!cfg) return reply.reject(cfg.error().message);
        // The dispatcher hands over the scopes its permission check matched; a caller
        // that did not (a direct call) gets them looked up here.
        std::vector<std::string> allow = patterns(inv.allow_scopes), deny = patterns(inv.deny_scopes);
        // The lookup happens only when both lists are empty, and then replaces both: a call that
        // brings one deny entry and no allow entry is used as it stands. With no authority, both
        // lists reach the client empty.
        if (allow.empty() && deny.empty())
            if (const auto& authority = app.context().authority) {
                auto access = authority->lookup_access(inv.command, inv.window_label, inv.origin);
                allow = patterns(access.allow_scopes);
                deny = patterns(access.deny_scopes);
            }
        auto c = client(app);
        if (!c) return reply.reject(c.error().message);
        auto rid = (*c)->fetch(*cfg, allow, deny);
        if (!rid) return reply.reject(rid.error().message);
        reply.resolve(*rid);
    };
    p.commands["fetch_send"] = [](shell::App& app, const Invocation& inv, Reply reply) {
        auto target = client_and_rid(app, inv);
        if (!target) return reply.reject(target.error().message);
        const auto [http, rid] = *target;
        // The callback may run on a worker thread after this handler has returned, so it holds
        // copies of the reply and the id and refers to nothing local.
        http->send(rid, [reply, rid](tabulexa::Result<HttpResponseHead> head) {
            if (head)
                reply.resolve(head_json(*head, rid));
            else
                reply.reject(head.error().message);
        });
    };
    p.commands["fetch_read_body"] = [](shell::App& app, const Invocation& inv, Reply reply) {
        auto target = client_and_rid(app, inv);
        if (!target) return reply.reject(target.error().message);
        // Copied out now because the callback can outlive the invocation it would otherwise have
        // to read.
        const bool as_body = inv.takes_body;
        // A call that takes a raw body gets it moved into the reply without re-encoding. Otherwise
        // it travels as base64 inside JSON, which grows it by a third: 3 bytes become 4
        // characters.
        target->first->read_body(target->second, [reply, as_body](tabulexa::Result<shell::Body> body) {
            if (!body)
                reply.reject(body.error().message);
            else if (as_body)  // the bytes as they are, in the sealed file they were written into
                reply.resolve_body(std::move(body).value());
            else
                reply.resolve({{"bodyBase64", base64_encode({body->data, body->size})}});
        });
    };
    p.commands["fetch_cancel"] = [](shell::App& app, const Invocation& inv, Reply reply) {
        auto target = client_and_rid(app, inv);
        if (!target) return reply.reject(target.error().message);
        // An unknown id is ignored by the client, so cancelling a finished request still resolves,
        // with null. A pending fetch_send or fetch_read_body is rejected through its own reply.
        target->first->cancel(target->second);
        reply.resolve(nullptr);
    };
    return p;
}

}  // namespace plugins
