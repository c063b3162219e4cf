// The application ending while database commands run, with the real shell runtime, the real
// dispatcher and SQLite ODBC: queued calls are dropped, running ones end on their own after the
// application is gone, touching nothing it freed (meaningful under ASan), and each call gets at
// most one answer.
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app_impl.hpp"
#include "database/manager/db_manager.hpp"
#include "lib/dispatch/invoke_handler.hpp"
#include "lib/odbc/environment.hpp"

using namespace tabulexa;

using namespace tabulexa::db;

using namespace tabulexa::dispatch;

namespace {

using shell::Json;

struct CountingSink : shell::detail::ReplySink {
    std::mutex mutex;
    int deliveries = 0;
    bool ok = false;
    std::string text;
    void deliver(bool o, Json value) override {
        std::lock_guard lock(mutex);
        ++deliveries;
        ok = o;
        text = value.is_string() ? value.get<std::string>() : value.dump();
    }
    void deliver_body(shell::Body body) override {
        std::lock_guard lock(mutex);
        ++deliveries;
        ok = true;
        text.assign(body.data, body.size);
    }
};

shell::Invocation call(std::string name, Json payload) {
    shell::Invocation invocation;
    invocation.command = std::move(name);
    invocation.window_label = "main";
    invocation.origin.kind = shell::CallOrigin::Kind::Local;
    invocation.origin.url = "tabulexa://localhost/index.html";
    invocation.payload = std::move(payload);
    invocation.takes_body = true;
    return invocation;
}

// Counts to n in SQLite: about a second for every few million.
std::string counting_query(long n) {
    return "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < " + std::to_string(n) +
           ") SELECT count(*) FROM c";
}

TEST(Shutdown, QueriesRunningAtTheEndFinishSafelyAfterTheApplicationIsGone) {
    char tmpl[] = "/tmp/tabulexa-shutdown-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::filesystem::path dir(tmpl);
    const std::string sqlite = "Driver={SQLite3};Database=" + (dir / "office.db").string() + ";";

    constexpr int kQueries = 24;  // more than there are database workers: some wait in the queue
    std::vector<std::shared_ptr<CountingSink>> sinks;
    for (int i = 0; i < kQueries; ++i) sinks.push_back(std::make_shared<CountingSink>());

    shell::Context context;
    context.product_name = "Shutdown test";
    context.identifier = "gr.velquor.tabulexa.shutdown-test";
    auto setup = [&](shell::App& app) -> tabulexa::Outcome {
        app.state().manage<DbManager>(odbc::odbc_environment());
        auto opened = std::make_shared<CountingSink>();
        invoke_handler(app, call("open_connection", Json{{"connectionString", sqlite}}), shell::Reply(opened));
        for (int i = 0; i < kQueries; ++i) {
            // Some end before the exit, some while it waits, some long after it.
            const long n = i % 3 == 0 ? 10'000 : (i % 3 == 1 ? 1'000'000 : 5'000'000);
            invoke_handler(app, call("execute_sql_query", Json{{"query", counting_query(n)}}), shell::Reply(sinks[i]));
        }
        g_timeout_add(
            500, [](gpointer data) -> gboolean {
                static_cast<shell::App*>(data)->exit(0);
                return G_SOURCE_REMOVE;
            },
            &app);
        return tabulexa::Unit{};
    };
    const auto started = std::chrono::steady_clock::now();
    auto result =
        shell::core::run_application(std::move(context), {}, setup, invoke_handler, shell::core::RunOptions{});
    const auto ended = std::chrono::steady_clock::now();
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->status, 0);
    // The end waits a bounded time for running queries, never for the longest.
    EXPECT_LT(ended - started, std::chrono::seconds(10));

    // The application is gone; the abandoned queries go on, answer and hand their connections
    // back to the connector, which their tasks still hold.
    auto all_answered = [&] {
        for (const auto& sink : sinks) {
            std::lock_guard lock(sink->mutex);
            if (sink->deliveries == 0) return false;
        }
        return true;
    };
    for (int i = 0; i < 1200 && (!all_answered() || odbc::live_handles(SQL_HANDLE_DBC) > 0); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(all_answered());
    EXPECT_EQ(odbc::live_handles(SQL_HANDLE_DBC), 0);
    int answered = 0, dropped = 0;
    for (const auto& sink : sinks) {
        std::lock_guard lock(sink->mutex);
        EXPECT_LE(sink->deliveries, 1);
        if (sink->ok) ++answered;
        if (!sink->ok && sink->text == "the command produced no reply") ++dropped;
    }
    EXPECT_GT(answered, 0);   // the quick ones ran
    EXPECT_GT(dropped, 0);    // those still queued at the end were dropped unrun
    std::filesystem::remove_all(dir);
}

}  // namespace
