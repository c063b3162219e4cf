#include <functional>
#include <stdexcept>

#include "plugins/store.hpp"
#include "plugin_args.hpp"

namespace plugins {

namespace {

using shell::Invocation;
using shell::Reply;

StoreRegistry& registry(shell::App& app) {
    auto* r = app.state().get<StoreRegistry>();
    if (!r) throw std::runtime_error("the store plugin is not initialised");
    return *r;
}

// Runs `fn` and answers with its value, or rejects with the text of what it threw.
shell::CommandHandler handler(std::function<Json(shell::App&, const Json&)> fn) {
    return [fn = std::move(fn)](shell::App& app, const Invocation& inv, Reply reply) {
        try {
            reply.resolve(fn(app, args::object(inv)));
        } catch (const std::exception& e) {
            reply.reject(e.what());
        }
    };
}

std::shared_ptr<KvStore> store_of(shell::App& app, const Json& a) { return registry(app).get(args::rid(a)); }

}  // namespace

shell::Plugin store_plugin() {
    shell::Plugin p;
    p.name = "store";
    p.init = [](shell::App& app) {
        app.state().manage<StoreRegistry>(app_local_data_dir(app.context().identifier));
    };
    auto& c = p.commands;
    c["load"] = handler([](shell::App& app, const Json& a) {
        Json defaults = Json::object();
        if (auto* options = args::find(a, "options"); options && options->is_object())
            if (auto* d = args::find(*options, "defaults"); d && d->is_object()) defaults = *d;
        return Json(registry(app).load(args::text(a, "path"), defaults).first);
    });
    c["get_store"] = handler([](shell::App& app, const Json& a) {
        auto rid = registry(app).find(args::text(a, "path"));
        return rid ? Json(*rid) : Json(nullptr);
    });
    c["set"] = handler([](shell::App& app, const Json& a) {
        auto it = a.find("value");
        store_of(app, a)->set(args::text(a, "key"), it == a.end() ? Json(nullptr) : *it);
        return Json(nullptr);
    });
    c["get"] = handler([](shell::App& app, const Json& a) {
        auto [value, exists] = store_of(app, a)->get(args::text(a, "key"));
        return Json::array({std::move(value), exists});
    });
    c["has"] = handler([](shell::App& app, const Json& a) { return Json(store_of(app, a)->has(args::text(a, "key"))); });
    c["delete"] = handler(
        [](shell::App& app, const Json& a) { return Json(store_of(app, a)->erase(args::text(a, "key"))); });
    c["clear"] = handler([](shell::App& app, const Json& a) {
        store_of(app, a)->clear();
        return Json(nullptr);
    });
    c["reset"] = handler([](shell::App& app, const Json& a) {
        store_of(app, a)->reset();
        return Json(nullptr);
    });
    c["keys"] = handler([](shell::App& app, const Json& a) { return Json(store_of(app, a)->keys()); });
    c["values"] = handler([](shell::App& app, const Json& a) { return store_of(app, a)->values(); });
    c["entries"] = handler([](shell::App& app, const Json& a) { return store_of(app, a)->entries(); });
    c["length"] = handler([](shell::App& app, const Json& a) { return Json(store_of(app, a)->length()); });
    c["reload"] = handler([](shell::App& app, const Json& a) {
        store_of(app, a)->reload();
        return Json(nullptr);
    });
    c["save"] = handler([](shell::App& app, const Json& a) {
        store_of(app, a)->save();
        return Json(nullptr);
    });
    return p;
}

}  // namespace plugins
