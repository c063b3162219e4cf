// The database connector's state and its four commands.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "lib/odbc/environment.hpp"
#include "lib/odbc/handles.hpp"
#include "result/result.hpp"
#include "database/manager/reply_text.hpp"
#include "database/manager/session_reset.hpp"

namespace tabulexa::db {

inline constexpr const char* kNoConnectionString = "No connection string set";
inline constexpr const char* kConnectFailed = "Failed to connect to the database using the connection string";
inline constexpr const char* kNoResults = "Query did not return any results";

class DbManager;

// A connection lent to one call. Handing it back (on destruction) resets its session and keeps
// it idle for the next call, unless it was marked broken, the reset failed or the connection
// string changed meanwhile; then it is closed.
class PooledConnection {
public:
    PooledConnection(PooledConnection&&) noexcept = default;
    PooledConnection& operator=(PooledConnection&&) = delete;
    ~PooledConnection();

    SQLHDBC get() const { return connection_.get(); }
    // True when it was kept idle by an earlier call (so a communication error may be a stale link).
    bool reused() const { return reused_; }
    // Closes it instead of keeping it.
    void discard() { broken_ = true; }

private:
    friend class DbManager;
    PooledConnection(DbManager* owner, odbc::Connection connection, db::SessionReset reset, std::uint64_t generation,
                     bool reused)
        : owner_(owner), connection_(std::move(connection)), reset_(std::move(reset)), generation_(generation),
          reused_(reused) {}

    DbManager* owner_;
    odbc::Connection connection_;
    db::SessionReset reset_;
    std::uint64_t generation_;
    bool reused_;
    bool broken_ = false;
};

class DbManager {
public:
    // Idle connections taken out of the manager; closing them (clear or destruction) may wait
    // on the server.
    struct Idle {
        std::vector<odbc::Connection> connections;
        void clear() { connections.clear(); }
    };

    // At most this many connections are open at once (lent and idle together); a call that
    // finds none free waits up to kLendWait for one.
    static constexpr std::size_t kMaxOpen = 8;
    static constexpr std::size_t kMaxIdle = kMaxOpen;
    static constexpr std::chrono::seconds kIdleLimit{60};
    static constexpr std::chrono::seconds kLendWait{30};

    explicit DbManager(std::shared_ptr<const odbc::Environment> environment,
                       std::chrono::milliseconds idle_limit = kIdleLimit);
    // Every lent connection must have come back.
    ~DbManager();
    DbManager(const DbManager&) = delete;
    DbManager& operator=(const DbManager&) = delete;

    // Replaces the stored text (any text, the empty one included); the connections kept for the
    // old text are handed to the caller to close.
    Idle set_connection_string(std::string text);
    // A copy of the stored text, or "No connection string set".
    tabulexa::Result<std::string> current_connection_string() const;
    // A new connection with the stored text: login timeout 2 s, no prompt. Errors:
    // "No connection string set", or "Failed to connect ..." with the driver's diagnostic as cause.
    // Not counted against kMaxOpen.
    tabulexa::Result<odbc::Connection> connect() const;
    // An idle connection for the stored text that the driver does not report dead, else a new one.
    tabulexa::Result<PooledConnection> lend();
    // A new connection, kept idle afterwards like a lent one.
    tabulexa::Result<PooledConnection> lend_new();
    // Closes the idle connections (they are opened again when needed).
    void close_idle();
    std::size_t idle_count() const;
    // Connections lent or idle now.
    std::size_t open_count() const;

    const std::shared_ptr<const odbc::Environment>& environment() const { return environment_; }

private:
    friend class PooledConnection;
    struct Entry {
        odbc::Connection connection;
        db::SessionReset reset;
        std::chrono::steady_clock::time_point since;
    };
    tabulexa::Result<PooledConnection> take(bool reuse);
    void give_back(odbc::Connection connection, db::SessionReset reset, std::uint64_t generation);
    // Counts `n` connections as closed (call after closing them).
    void closed(std::size_t n);
    void expire_idle();

    std::shared_ptr<const odbc::Environment> environment_;
    const std::chrono::milliseconds idle_limit_;
    mutable std::mutex mutex_;
    std::optional<std::string> connection_string_;
    std::uint64_t generation_ = 0;  // changes with every new text
    std::vector<Entry> idle_;       // oldest first
    std::size_t open_ = 0;          // lent + idle + being opened
    std::condition_variable changed_;    // idle_ changed, or stopping_ (for the reaper)
    std::condition_variable available_;  // open_ fell, or a connection became idle
    bool stopping_ = false;
    std::thread reaper_;
};

// The commands' bodies; the dispatcher takes their arguments and encodes their replies.
// open_connection returns the connections kept for the previous text; the caller closes them.
DbManager::Idle open_connection(DbManager& manager, std::string connection_string);
bool check_connection(DbManager& manager);
tabulexa::Result<std::string> get_connection_string(const DbManager& manager);
// Column 1 of every row of the first result, joined; "[]" when that is empty.
tabulexa::Result<db::ReplyText> execute_sql_query(DbManager& manager, std::string query);

}  // namespace tabulexa::db
