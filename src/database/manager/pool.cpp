// DbManager's idle connections: lent to one call at a time, kept per connection string.
#include <algorithm>

#include "database/manager/db_manager.hpp"
#include "database/manager/session_reset.hpp"

namespace {

// The driver's own view of the link; a driver that cannot tell counts as alive.
bool reported_dead(SQLHDBC dbc) {
    SQLUINTEGER dead = SQL_CD_FALSE;
    const SQLRETURN rc = SQLGetConnectAttrW(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr);
    return odbc::succeeded(rc) && dead == SQL_CD_TRUE;
}

}  // namespace


DbManager::DbManager(std::shared_ptr<const odbc::Environment> environment, std::chrono::milliseconds idle_limit)
    : environment_(std::move(environment)), idle_limit_(idle_limit) {
    reaper_ = std::thread([this] { expire_idle(); });
}

DbManager::~DbManager() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    reaper_.join();
    idle_.clear();
}

odbc::Result<PooledConnection> DbManager::lend() {
    std::vector<odbc::Connection> stale;
    std::optional<odbc::Connection> found;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        generation = generation_;
        while (!idle_.empty() && !found) {
            odbc::Connection connection = std::move(idle_.back().connection);  // the most recently used
            idle_.pop_back();
            if (reported_dead(connection.get())) {
                stale.push_back(std::move(connection));
            } else {
                found.emplace(std::move(connection));
            }
        }
    }
    stale.clear();  // closed outside the lock
    if (found) return PooledConnection(this, std::move(*found), generation, true);
    return lend_new();
}

odbc::Result<PooledConnection> DbManager::lend_new() {
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        generation = generation_;
    }
    auto connected = connect();
    if (!connected) return connected.error();
    return PooledConnection(this, std::move(connected).value(), generation, false);
}

void DbManager::give_back(odbc::Connection connection, std::uint64_t generation) {
    // Nothing the call left open reaches the next one; a connection that cannot be reset is closed.
    if (!db::reset_session(connection.get())) return;
    std::optional<odbc::Connection> surplus;
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || generation != generation_) {
            surplus.emplace(std::move(connection));
        } else {
            idle_.push_back(Entry{std::move(connection), std::chrono::steady_clock::now()});
            if (idle_.size() > kMaxIdle) {
                surplus.emplace(std::move(idle_.front().connection));
                idle_.erase(idle_.begin());
            }
        }
    }
    changed_.notify_all();
}

void DbManager::close_idle() {
    std::vector<Entry> closing;
    {
        std::lock_guard lock(mutex_);
        closing.swap(idle_);
    }
}

std::size_t DbManager::idle_count() const {
    std::lock_guard lock(mutex_);
    return idle_.size();
}

void DbManager::expire_idle() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (idle_.empty()) {
            changed_.wait(lock);
            continue;
        }
        const auto due = idle_.front().since + idle_limit_;
        if (std::chrono::steady_clock::now() < due) {
            changed_.wait_until(lock, due);
            continue;
        }
        std::vector<Entry> expired;
        const auto now = std::chrono::steady_clock::now();
        while (!idle_.empty() && idle_.front().since + idle_limit_ <= now) {
            expired.push_back(std::move(idle_.front()));
            idle_.erase(idle_.begin());
        }
        lock.unlock();
        expired.clear();  // disconnects outside the lock
        lock.lock();
    }
}

PooledConnection::~PooledConnection() {
    if (!owner_ || !connection_.get()) return;
    if (broken_) return;  // connection_ closes itself
    owner_->give_back(std::move(connection_), generation_);
}
