/*
 * Exposes the key-value stores to the page as the commands of a plugin named "store". The plugin's
 * init places a registry in the application state, and the commands look it up there, so they fail
 * with a message until init has run. A page first calls load with a path and gets an id back; the
 * other commands, apart from get_store, send that id as "rid". Three wrappers layer the shared
 * work: handler checks the arguments object and sends the reply, while on_store and keyed build on
 * it to find the store and the key.
 */
#include <functional>

#include "plugins/store.hpp"
#include "plugin_args.hpp"

namespace plugins {

namespace {

using shell::Invocation;
using shell::Reply;
using tabulexa::Result;

// The pointer is borrowed from the application state, so callers use it during the call and do not
// keep it.
Result<StoreRegistry*> registry(shell::App& app) {
    auto* r = app.state().get<StoreRegistry>();
    if (!r) return tabulexa::fail("the store plugin is not initialised");
    return r;
}

// Runs `fn` with the call's arguments and answers with its value, or rejects with its error.
shell::CommandHandler handler(std::function<Result<Json>(shell::App&, const Json&)> fn) {
    return [fn = std::move(fn)](shell::App& app, const Invocation& inv, Reply reply) {
        auto a = args::object(inv);
        // With a bad arguments object fn is not run at all and the error goes straight to the
        // page. Either way exactly one of resolve and reject is called.
        auto answer = a ? fn(app, **a) : Result<Json>(a.error());
        if (answer) {
            reply.resolve(std::move(answer).value());
        } else {
            reply.reject(answer.error().message);
        }
    };
}

// The store the call's "rid" names.
Result<std::shared_ptr<KvStore>> store_of(shell::App& app, const Json& a) {
    auto r = registry(app);
    if (!r) return r.error();
    auto rid = args::rid(a);
    if (!rid) return rid.error();
    // The shared pointer keeps the store alive for the rest of the command without the registry's
    // lock being held.
    return (*r)->get(*rid);
}

// A command on the store the call names with the text argument "key".
shell::CommandHandler keyed(std::function<Json(KvStore&, const std::string&, const Json&)> fn) {
    return handler([fn = std::move(fn)](shell::App& app, const Json& a) -> Result<Json> {
        // The store is looked up before the key, so a call with both wrong reports the resource id
        // first. The callback cannot fail: it returns plain Json, unlike the one on_store takes.
        auto store = store_of(app, a);
        if (!store) return store.error();
        auto key = args::text(a, "key");
        if (!key) return key.error();
        return fn(**store, *key, a);
    });
}

// A command on the store the call names.
shell::CommandHandler on_store(std::function<Result<Json>(KvStore&)> fn) {
    return handler([fn = std::move(fn)](shell::App& app, const Json& a) -> Result<Json> {
        auto store = store_of(app, a);
        if (!store) return store.error();
        return fn(**store);
    });
}

// Json(nullptr) once `done` succeeded.
Result<Json> null_when(const tabulexa::Outcome& done) {
    if (!done) return done.error();
    return Json(nullptr);
}

}  // namespace

shell::Plugin store_plugin() {
    shell::Plugin p;
    p.name = "store";
    p.init = [](shell::App& app) -> tabulexa::Outcome {
        auto dir = app_local_data_dir(app.context().identifier);
        if (!dir) return dir.error();
        // The registry is created once with the data directory as its base, and the paths the page
        // sends are resolved against it.
        app.state().manage<StoreRegistry>(std::move(dir).value());
        return tabulexa::Unit{};
    };
    auto& c = p.commands;
    c["load"] = handler([](shell::App& app, const Json& a) -> Result<Json> {
        Json defaults = Json::object();
        // Options or defaults of another type are ignored rather than refused, and the store then
        // starts with empty defaults.
        if (auto* options = args::find(a, "options"); options && options->is_object())
            if (auto* d = args::find(*options, "defaults"); d && d->is_object()) defaults = *d;
        auto r = registry(app);
        if (!r) return r.error();
        auto path = args::text(a, "path");
        if (!path) return path.error();
        auto loaded = (*r)->load(*path, defaults);
        if (!loaded) return loaded.error();
        return Json(loaded->first);
    });
    c["get_store"] = handler([](shell::App& app, const Json& a) -> Result<Json> {
        auto r = registry(app);
        if (!r) return r.error();
        auto path = args::text(a, "path");
        if (!path) return path.error();
        auto rid = (*r)->find(*path);
        if (!rid) return rid.error();
        // A path that has not been loaded answers null, so the page can tell it from a path that
        // is refused, which rejects the call.
        return *rid ? Json(**rid) : Json(nullptr);
    });
    c["set"] = keyed([](KvStore& store, const std::string& key, const Json& a) {
        auto it = a.find("value");
        // A call without "value" still creates the key, holding null; "get" then answers [null,
        // true], while an unknown key answers [null, false].
        store.set(key, it == a.end() ? Json(nullptr) : *it);
        return Json(nullptr);
    });
    c["get"] = keyed([](KvStore& store, const std::string& key, const Json&) {
        auto [value, exists] = store.get(key);
        return Json::array({std::move(value), exists});
    });
    c["has"] = keyed([](KvStore& store, const std::string& key, const Json&) { return Json(store.has(key)); });
    // Answers true only if the key existed before the call.
    c["delete"] = keyed([](KvStore& store, const std::string& key, const Json&) { return Json(store.erase(key)); });
    c["clear"] = on_store([](KvStore& store) -> Result<Json> {
        store.clear();
        return Json(nullptr);
    });
    c["reset"] = on_store([](KvStore& store) -> Result<Json> {
        store.reset();
        return Json(nullptr);
    });
    c["keys"] = on_store([](KvStore& store) -> Result<Json> { return Json(store.keys()); });
    c["values"] = on_store([](KvStore& store) -> Result<Json> { return store.values(); });
    c["entries"] = on_store([](KvStore& store) -> Result<Json> { return store.entries(); });
    c["length"] = on_store([](KvStore& store) -> Result<Json> { return Json(store.length()); });
    // The wrapper's callback returns a Result, so a failed read or write rejects the call; success
    // answers null.
    c["reload"] = on_store([](KvStore& store) { return null_when(store.reload()); });
    c["save"] = on_store([](KvStore& store) { return null_when(store.save()); });
    return p;
}

}  // namespace plugins
