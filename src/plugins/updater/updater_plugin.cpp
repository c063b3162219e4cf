#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "../store/plugin_args.hpp"
#include "plugins/store.hpp"
#include "plugins/updater.hpp"

namespace plugins {

namespace {

using shell::Invocation;
using shell::Json;
using shell::Reply;

struct PendingUpdate {
    UpdateInfo info;
    Headers headers;
    std::unique_ptr<VerifiedPackage> package;  // once downloaded
    bool busy = false;
};

struct UpdaterState {
    std::mutex mutex;
    std::uint64_t next_rid = 1;
    std::map<std::uint64_t, std::shared_ptr<PendingUpdate>> updates;
    std::atomic<bool> stopping{false};
    struct Worker {
        std::thread thread;
        std::atomic<bool> done{false};
    };
    std::vector<std::unique_ptr<Worker>> workers;
    std::filesystem::path program;  // as started: an install replaces the file /proc/self/exe names
    std::filesystem::path staging;  // downloaded packages
};

UpdaterState& state(shell::App& app) {
    auto* s = app.state().get<UpdaterState>();
    if (!s) throw std::runtime_error("the updater plugin is not initialised");
    return *s;
}

Headers headers_of(const Json& a) {
    Headers out;
    const Json* h = args::find(a, "headers");
    if (!h) return out;
    if (h->is_array()) {
        for (const auto& pair : *h) {
            if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
                throw std::runtime_error("invalid argument headers: expected [name, value] pairs");
            out.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
        }
    } else if (h->is_object()) {
        for (auto it = h->begin(); it != h->end(); ++it)
            if (it->is_string()) out.emplace_back(it.key(), it->get<std::string>());
    } else {
        throw std::runtime_error("invalid argument headers: expected [name, value] pairs");
    }
    return out;
}

std::uint64_t channel_id(const Json& a) {
    const Json& ch = args::require(a, "onEvent");
    if (ch.is_object()) return args::rid(ch, "id");
    Json wrap = {{"id", ch}};
    return args::rid(wrap, "id");
}

// Runs `work` on a thread of its own (downloads may take minutes) and answers through reply.
void run_async(shell::App& app, Reply reply, std::function<Json()> work) {
    auto& st = state(app);
    std::lock_guard lock(st.mutex);
    for (auto it = st.workers.begin(); it != st.workers.end();) {  // join the finished ones
        if ((*it)->done) {
            (*it)->thread.join();
            it = st.workers.erase(it);
        } else {
            ++it;
        }
    }
    auto worker = std::make_unique<UpdaterState::Worker>();
    auto* w = worker.get();
    w->thread = std::thread([reply, w, &st, work = std::move(work)] {
        // Once the application is ending nobody waits for the answer: it is dropped.
        try {
            Json value = work();
            if (!st.stopping) reply.resolve(std::move(value));
        } catch (const std::exception& e) {
            if (!st.stopping) reply.reject(e.what());
        }
        w->done = true;
    });
    st.workers.push_back(std::move(worker));
}

std::shared_ptr<PendingUpdate> claim(UpdaterState& st, std::uint64_t rid) {
    std::lock_guard lock(st.mutex);
    auto it = st.updates.find(rid);
    if (it == st.updates.end()) throw std::runtime_error("invalid resource id: " + std::to_string(rid));
    if (it->second->busy) throw std::runtime_error("the update is already being downloaded or installed");
    it->second->busy = true;
    return it->second;
}

void release(UpdaterState& st, const std::shared_ptr<PendingUpdate>& u) {
    std::lock_guard lock(st.mutex);
    u->busy = false;
}

DownloadEvents page_events(shell::App& app, const std::string& label, std::uint64_t id) {
    auto send = [&app, label, id](Json payload) {
        app.run_on_main([&app, label, id, payload = std::move(payload)] {
            if (auto w = app.window(label); w && !w->destroyed()) w->call_page_callback(id, payload);
        });
    };
    DownloadEvents ev;
    ev.started = [send](std::optional<std::uint64_t> len) {
        send({{"event", "Started"}, {"data", {{"contentLength", len ? Json(*len) : Json(nullptr)}}}});
    };
    ev.progress = [send](std::size_t n) { send({{"event", "Progress"}, {"data", {{"chunkLength", n}}}}); };
    ev.finished = [send] { send({{"event", "Finished"}}); };
    return ev;
}

void download_into(shell::App& app, UpdaterState& st, PendingUpdate& u, const DownloadEvents& ev) {
    auto config = updater_config(app.context().plugin_config, app.context().package.version);
    u.package = download_package(u.info, config, u.headers, ev, st.staging, &st.stopping);
}

void install_from(shell::App& app, UpdaterState& st, PendingUpdate& u) {
    if (!u.package) throw std::runtime_error("the update has not been downloaded");
    if (st.program.empty()) throw std::runtime_error("cannot locate the installed program");
    install_package(*u.package, install_target_for(st.program, app.context().identifier));
    u.package.reset();
}

// Packages of runs that ended without removing them (a crash, a kill): "package-<pid>-<n>.tar"
// whose process is gone.
void remove_abandoned_packages(const std::filesystem::path& staging) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(staging, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("package-", 0) != 0) continue;
        const long pid = std::strtol(name.c_str() + 8, nullptr, 10);
        if (pid <= 0 || pid == ::getpid() || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH))
            ::unlink(entry.path().c_str());
    }
}

}  // namespace

shell::Plugin updater_plugin() {
    shell::Plugin p;
    p.name = "updater";
    p.init = [](shell::App& app) {
        app.state().manage<UpdaterState>();
        auto& st = state(app);
        try {
            st.program = running_program_path();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "updater: %s\n", e.what());
        }
        st.staging = app_local_data_dir(app.context().identifier) / "updates";
        remove_abandoned_packages(st.staging);
    };
    p.on_exit = [](shell::App& app) {
        auto* st = app.state().get<UpdaterState>();
        if (!st) return;
        st->stopping = true;
        std::vector<std::unique_ptr<UpdaterState::Worker>> workers;
        {
            std::lock_guard lock(st->mutex);
            workers.swap(st->workers);
        }
        for (auto& w : workers) w->thread.join();
        std::lock_guard lock(st->mutex);
        st->updates.clear();  // downloaded packages with them
    };
    p.commands["check"] = [](shell::App& app, const Invocation& inv, Reply reply) {
        try {
            Headers headers = headers_of(args::object(inv));
            auto config = updater_config(app.context().plugin_config, app.context().package.version);
            run_async(app, reply, [&app, config, headers]() -> Json {
                auto info = check_for_update(config, headers, &state(app).stopping);
                if (!info) return nullptr;
                auto& st = state(app);
                auto pending = std::make_shared<PendingUpdate>();
                pending->info = *info;
                pending->headers = headers;
                std::uint64_t rid;
                {
                    std::lock_guard lock(st.mutex);
                    rid = st.next_rid++;
                    st.updates.emplace(rid, pending);
                }
                return {{"rid", rid},
                        {"currentVersion", info->current_version},
                        {"version", info->version},
                        {"date", info->date},
                        {"body", info->body},
                        {"rawJson", info->raw}};
            });
        } catch (const std::exception& e) {
            reply.reject(e.what());
        }
    };
    auto download_command = [](bool and_install) {
        return [and_install](shell::App& app, const Invocation& inv, Reply reply) {
            try {
                const Json& a = args::object(inv);
                auto& st = state(app);
                const auto id = channel_id(a);
                auto u = claim(st, args::rid(a));
                auto ev = page_events(app, inv.window_label, id);
                run_async(app, reply, [&app, &st, u, ev, and_install]() -> Json {
                    try {
                        download_into(app, st, *u, ev);
                        if (and_install) install_from(app, st, *u);
                    } catch (...) {
                        release(st, u);
                        throw;
                    }
                    release(st, u);
                    return nullptr;
                });
            } catch (const std::exception& e) {
                reply.reject(e.what());
            }
        };
    };
    p.commands["download"] = download_command(false);
    p.commands["download_and_install"] = download_command(true);
    p.commands["install"] = [](shell::App& app, const Invocation& inv, Reply reply) {
        try {
            auto& st = state(app);
            auto u = claim(st, args::rid(args::object(inv)));
            run_async(app, reply, [&app, &st, u]() -> Json {
                try {
                    install_from(app, st, *u);
                } catch (...) {
                    release(st, u);
                    throw;
                }
                release(st, u);
                return nullptr;
            });
        } catch (const std::exception& e) {
            reply.reject(e.what());
        }
    };
    return p;
}

}  // namespace plugins
