/*
 * Registers the update commands a page can call: check, download, install, and download and
 * install in one go. A check that finds an update stores it in the shared state under a numeric
 * id, and the later commands name it by that id. Handlers validate their arguments on the calling
 * thread, then hand the slow part to a worker thread that answers through the reply. Before a
 * worker touches a stored update the handler claims it, so two commands can't work on the same one
 * at once. On exit a stop flag is raised and the workers are joined before the stored updates are
 * dropped.
 */
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "../store/plugin_args.hpp"
#include "plugins/store.hpp"
#include "plugins/updater.hpp"

namespace plugins {

namespace {

using shell::Invocation;
using shell::Json;
using shell::Reply;

// One update found by a check. Whoever has claimed it may use its package without holding the
// mutex, because a second claim is refused while busy is set.
struct PendingUpdate {
    UpdateInfo info;
    Headers headers;
    std::unique_ptr<VerifiedPackage> package;  // once downloaded
    // Read and written only under UpdaterState::mutex, through claim and release.
    bool busy = false;
};

// Shared by the command handlers and the workers. The mutex guards next_rid, updates and workers;
// program and staging are set during init and only read afterwards.
struct UpdaterState {
    std::mutex mutex;
    // Counts up and is never reset, so an id isn't handed out twice in one run.
    std::uint64_t next_rid = 1;
    std::map<std::uint64_t, std::shared_ptr<PendingUpdate>> updates;
    std::atomic<bool> stopping{false};
    struct Worker {
        std::thread thread;
        // Set by the thread as its last step, which tells run_async that joining it won't wait for
        // the work.
        std::atomic<bool> done{false};
    };
    // Held by pointer because each thread keeps the address of its own Worker, which must not move
    // when the vector grows or erases.
    std::vector<std::unique_ptr<Worker>> workers;
    std::filesystem::path program;  // as started: an install replaces the file /proc/self/exe names
    std::filesystem::path staging;  // downloaded packages
};

using tabulexa::Result;

// Init registers the state only once the data directory is known, so a command running without it
// gets an error here instead of a null pointer.
Result<UpdaterState*> state(shell::App& app) {
    auto* s = app.state().get<UpdaterState>();
    if (!s) return tabulexa::fail("the updater plugin is not initialised");
    return s;
}

// Takes [["A","1"],["A","2"]], which keeps order and repeated names, or {"A":"1"}. Missing headers
// give an empty list. A malformed pair rejects the whole array, while in an object a value that
// isn't a string is left out.
Result<Headers> headers_of(const Json& a) {
    Headers out;
    const Json* h = args::find(a, "headers");
    if (!h) return out;
    if (h->is_array()) {
        for (const auto& pair : *h) {
            if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
                return tabulexa::fail("invalid argument headers: expected [name, value] pairs");
            out.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
        }
    } else if (h->is_object()) {
        for (auto it = h->begin(); it != h->end(); ++it)
            if (it->is_string()) out.emplace_back(it.key(), it->get<std::string>());
    } else {
        return tabulexa::fail("invalid argument headers: expected [name, value] pairs");
    }
    return out;
}

// The page may pass onEvent as {"id": 7} or as plain 7. The plain form is wrapped into {"id": 7}
// so that args::rid checks both the same way.
Result<std::uint64_t> channel_id(const Json& a) {
    auto ch = args::require(a, "onEvent");
    if (!ch) return ch.error();
    if ((*ch)->is_object()) return args::rid(**ch, "id");
    Json wrap = {{"id", **ch}};
    return args::rid(wrap, "id");
}

// Runs `work` on a thread of its own (downloads may take minutes) and answers through reply.
void run_async(UpdaterState& st, Reply reply, std::function<Result<Json>()> work) {
    // Held until the worker is in the list, so on_exit can't take the list between the thread's
    // start and its being recorded.
    std::lock_guard lock(st.mutex);
    for (auto it = st.workers.begin(); it != st.workers.end();) {  // join the finished ones
        // Joining under the lock can't deadlock: done is set after work() has returned, and by
        // then the thread has no more need of the mutex.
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
        // Once the application is ending nobody waits for the answer: it is dropped. The
        // thread's edge: what a library throws (std::bad_alloc, ...) is a rejection too.
        try {
            // Objects local to work, such as Released, are destroyed before the reply goes out. A
            // page that calls install as soon as its download is answered therefore finds the
            // update no longer busy.
            auto value = work();
            if (!st.stopping) {
                if (value)
                    reply.resolve(std::move(value).value());
                else
                    reply.reject(value.error().message);
            }
        } catch (const std::exception& e) {
            if (!st.stopping) reply.reject(e.what());
        }
        w->done = true;
    });
    st.workers.push_back(std::move(worker));
}

// Looks up the update and marks it busy under one lock, so of two simultaneous commands for the
// same id just one succeeds. The returned shared_ptr keeps the update alive for the worker. Each
// successful claim must be matched by a release.
Result<std::shared_ptr<PendingUpdate>> claim(UpdaterState& st, std::uint64_t rid) {
    std::lock_guard lock(st.mutex);
    auto it = st.updates.find(rid);
    if (it == st.updates.end()) return tabulexa::fail("invalid resource id: " + std::to_string(rid));
    if (it->second->busy) return tabulexa::fail("the update is already being downloaded or installed");
    it->second->busy = true;
    return it->second;
}

void release(UpdaterState& st, const std::shared_ptr<PendingUpdate>& u) {
    std::lock_guard lock(st.mutex);
    u->busy = false;
}

// Releases a claimed update when the work on it ends, however it ends.
struct Released {
    Released(UpdaterState& st, std::shared_ptr<PendingUpdate> u) : st(st), u(std::move(u)) {}
    UpdaterState& st;
    std::shared_ptr<PendingUpdate> u;
    Released(const Released&) = delete;
    Released& operator=(const Released&) = delete;
    ~Released() { release(st, u); }
};

// Builds the callbacks that report download progress to the page. They run on the worker, so each
// event is posted to the main thread with its own copy of the payload. The window is looked up by
// label only when the event is delivered, and if it has been closed meanwhile the event is
// dropped.
DownloadEvents page_events(shell::App& app, const std::string& label, std::uint64_t id) {
    auto send = [&app, label, id](Json payload) {
        app.run_on_main([&app, label, id, payload = std::move(payload)] {
            if (auto w = app.window(label); w && !w->destroyed()) w->call_page_callback(id, payload);
        });
    };
    DownloadEvents ev;
    ev.started = [send](std::optional<std::uint64_t> len) {
        // An unknown length reaches the page as null, so it can be told apart from a length of 0.
        send({{"event", "Started"}, {"data", {{"contentLength", len ? Json(*len) : Json(nullptr)}}}});
    };
    ev.progress = [send](std::size_t n) { send({{"event", "Progress"}, {"data", {{"chunkLength", n}}}}); };
    ev.finished = [send] { send({{"event", "Finished"}}); };
    return ev;
}

// Needs a claimed update. The package is replaced only after a successful download, so a failed
// repeat leaves an earlier package in place. The stop flag is passed along for the length of the
// download.
tabulexa::Outcome download_into(shell::App& app, UpdaterState& st, PendingUpdate& u, const DownloadEvents& ev) {
    auto config = updater_config(app.context().plugin_config, app.context().package.version);
    if (!config) return config.error();
    auto package = download_package(u.info, *config, u.headers, ev, st.staging, &st.stopping);
    if (!package) return package.error();
    u.package = std::move(package).value();
    return tabulexa::Unit{};
}

// Needs a claimed update whose package has been downloaded. The package is dropped only after a
// successful install: a failed one can be tried again, while a second install after success is
// told that nothing has been downloaded.
tabulexa::Outcome install_from(shell::App& app, UpdaterState& st, PendingUpdate& u) {
    if (!u.package) return tabulexa::fail("the update has not been downloaded");
    if (st.program.empty()) return tabulexa::fail("cannot locate the installed program");
    auto target = install_target_for(st.program, app.context().identifier);
    if (!target) return target.error();
    if (auto installed = install_package(*u.package, *target); !installed) return installed.error();
    u.package.reset();
    return tabulexa::Unit{};
}

// Packages of runs that ended without removing them (a crash, a kill): "package-<pid>-<n>.tar"
// whose process is gone.
void remove_abandoned_packages(const std::filesystem::path& staging) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(staging, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("package-", 0) != 0) continue;
        // Skips the 8 characters of "package-" and reads up to the next non-digit, so
        // "package-4711-2.tar" gives 4711. A name without a number gives 0 and is removed as well.
        const long pid = std::strtol(name.c_str() + 8, nullptr, 10);
        // Signal 0 only tests whether the process exists. Just ESRCH counts as gone; a process
        // that may not be signalled (EPERM) is still running and keeps its file. Our own pid can
        // only be a reused one, because this runs in init, before this run has downloaded
        // anything.
        if (pid <= 0 || pid == ::getpid() || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH))
            ::unlink(entry.path().c_str());
    }
}

}  // namespace

shell::Plugin updater_plugin() {
    shell::Plugin p;
    p.name = "updater";
    p.init = [](shell::App& app) -> tabulexa::Outcome {
        auto dir = app_local_data_dir(app.context().identifier);
        if (!dir) return dir.error();
        app.state().manage<UpdaterState>();
        auto& st = *app.state().get<UpdaterState>();
        // Not finding the program doesn't fail init: checks and downloads still work, and
        // install_from reports the empty path.
        if (auto program = running_program_path())
            st.program = std::move(program).value();
        else
            std::fprintf(stderr, "updater: %s\n", program.error().message.c_str());
        st.staging = *dir / "updates";
        remove_abandoned_packages(st.staging);
        return tabulexa::Unit{};
    };
    p.on_exit = [](shell::App& app) {
        auto* st = app.state().get<UpdaterState>();
        if (!st) return;
        // Raised before the joins, so that workers which are still running see it and drop their
        // answers.
        st->stopping = true;
        std::vector<std::unique_ptr<UpdaterState::Worker>> workers;
        {
            // The list is taken out under the lock but joined without it, since a worker may still
            // need the mutex to store or release an update; joining while holding it would
            // deadlock.
            std::lock_guard lock(st->mutex);
            workers.swap(st->workers);
        }
        for (auto& w : workers) w->thread.join();
        std::lock_guard lock(st->mutex);
        st->updates.clear();  // downloaded packages with them
    };
    p.commands["check"] = [](shell::App& app, const Invocation& inv, Reply reply) {
        auto a = args::object(inv);
        if (!a) return reply.reject(a.error().message);
        auto headers = headers_of(**a);
        if (!headers) return reply.reject(headers.error().message);
        auto config = updater_config(app.context().plugin_config, app.context().package.version);
        if (!config) return reply.reject(config.error().message);
        auto s = state(app);
        if (!s) return reply.reject(s.error().message);
        auto& st = **s;
        // Config and headers are captured by value because the thread outlives this handler. The
        // state can be captured by reference because on_exit joins the workers.
        run_async(st, reply, [&st, config = *config, headers = *headers]() -> Result<Json> {
                auto checked = check_for_update(config, headers, &st.stopping);
                if (!checked) return checked.error();
                auto& info = *checked;
                // No update is a normal answer, null, and nothing is stored for it.
                if (!info) return Json(nullptr);
                auto pending = std::make_shared<PendingUpdate>();
                pending->info = *info;
                pending->headers = headers;
                std::uint64_t rid;
                {
                    // Only the numbering and the insert need the lock; the check itself ran
                    // without it, so other commands weren't held up.
                    std::lock_guard lock(st.mutex);
                    rid = st.next_rid++;
                    st.updates.emplace(rid, pending);
                }
                return Json{{"rid", rid},
                            {"currentVersion", info->current_version},
                            {"version", info->version},
                            {"date", info->date},
                            {"body", info->body},
                            {"rawJson", info->raw}};
        });
    };
    // Makes the handler for both download commands; and_install decides whether the install
    // follows under the same claim, with no chance for another command to come in between.
    auto download_command = [](bool and_install) {
        return [and_install](shell::App& app, const Invocation& inv, Reply reply) {
            auto a = args::object(inv);
            if (!a) return reply.reject(a.error().message);
            auto s = state(app);
            if (!s) return reply.reject(s.error().message);
            auto& st = **s;
            const auto id = channel_id(**a);
            if (!id) return reply.reject(id.error().message);
            auto rid = args::rid(**a);
            if (!rid) return reply.reject(rid.error().message);
            // Claimed after all arguments have been checked, because a rejection after this point
            // would leave the update busy.
            auto claimed = claim(st, *rid);
            if (!claimed) return reply.reject(claimed.error().message);
            auto ev = page_events(app, inv.window_label, *id);
            run_async(st, reply, [&app, &st, u = *claimed, ev, and_install]() -> Result<Json> {
                // Declared first so that each return below, and an exception too, gives the claim
                // back.
                Released released{st, u};
                if (auto done = download_into(app, st, *u, ev); !done) return done.error();
                if (and_install)
                    if (auto done = install_from(app, st, *u); !done) return done.error();
                return Json(nullptr);
            });
        };
    };
    p.commands["download"] = download_command(false);
    p.commands["download_and_install"] = download_command(true);
    p.commands["install"] = [](shell::App& app, const Invocation& inv, Reply reply) {
        auto s = state(app);
        if (!s) return reply.reject(s.error().message);
        auto& st = **s;
        auto a = args::object(inv);
        if (!a) return reply.reject(a.error().message);
        auto rid = args::rid(**a);
        if (!rid) return reply.reject(rid.error().message);
        auto claimed = claim(st, *rid);
        if (!claimed) return reply.reject(claimed.error().message);
        run_async(st, reply, [&app, &st, u = *claimed]() -> Result<Json> {
            Released released{st, u};
            if (auto done = install_from(app, st, *u); !done) return done.error();
            return Json(nullptr);
        });
    };
    return p;
}

}  // namespace plugins
