// DbManager's connections: at most kMaxOpen, lent to one call at a time, kept idle per connection
// string.
#include <algorithm>

#include "database/manager/db_manager.hpp"

namespace tabulexa::db {

namespace {

// The driver's own view of the link; a driver that cannot tell counts as alive.
bool reported_dead(SQLHDBC dbc) {
    SQLUINTEGER dead = SQL_CD_FALSE;
    const SQLRETURN rc = SQLGetConnectAttrW(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr);
    return odbc::succeeded(rc) && dead == SQL_CD_TRUE;
}

}  // namespace


// The thread starts in the body, once the initialiser list is done, because expire_idle reads
// idle_limit_ straight away.
DbManager::DbManager(std::shared_ptr<const odbc::Environment> environment, std::chrono::milliseconds idle_limit)
    : environment_(std::move(environment)), idle_limit_(idle_limit) {
    reaper_ = std::thread([this] { expire_idle(); });
}

// The reaper is joined before idle_ is cleared, so the clearing needs no lock. Each
// PooledConnection keeps a plain pointer to this manager, so none may outlive it.
DbManager::~DbManager() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    reaper_.join();
    idle_.clear();
}

tabulexa::Result<PooledConnection> DbManager::lend() { return take(true); }

tabulexa::Result<PooledConnection> DbManager::lend_new() { return take(false); }

// Each round either lends, frees a slot or waits. The deadline is fixed once, so repeated wake-ups
// do not extend the wait.
tabulexa::Result<PooledConnection> DbManager::take(bool reuse) {
    const auto deadline = std::chrono::steady_clock::now() + kLendWait;
    std::unique_lock lock(mutex_);
    for (;;) {
        // Read before the lock is released for the login. If the connection string changes
        // meanwhile, the connection carries the old number and give_back closes it.
        const std::uint64_t generation = generation_;
        const bool full = open_ >= kMaxOpen;
        // With `reuse` an idle connection will do; without it one is taken only at the limit, to
        // be closed. With kMaxOpen open and one idle, lend_new closes that one, open_ drops by one
        // and the next round logs in.
        if (!idle_.empty() && (reuse || full)) {
            Entry entry = std::move(idle_.back());  // the most recently used
            idle_.pop_back();
            odbc::Connection connection = std::move(entry.connection);
            if (reuse && !reported_dead(connection.get()))
                return PooledConnection(this, std::move(connection), std::move(entry.reset), generation, true);
            // Dead, or an idle one that makes room for a new login: closed outside the lock.
            lock.unlock();
            { odbc::Connection closing = std::move(connection); }
            lock.lock();
            // Lowered only after the disconnect, so the closing link still counts towards
            // kMaxOpen. The lock is held into the next round, so no other thread can take the slot
            // first.
            --open_;
            continue;
        }
        if (!full) {
            // The slot is reserved before unlocking, otherwise simultaneous logins could pass
            // kMaxOpen. A failed login returns it through closed.
            ++open_;
            lock.unlock();
            auto connected = connect();
            if (!connected) {
                closed(1);
                return connected.error();
            }
            odbc::Connection connection = std::move(connected).value();
            db::SessionReset reset = db::SessionReset::of(connection.get());
            return PooledConnection(this, std::move(connection), std::move(reset), generation, false);
        }
        const bool freed = available_.wait_until(lock, deadline, [&] { return open_ < kMaxOpen || !idle_.empty(); });
        if (!freed) return tabulexa::Error{kConnectFailed, "no connection became free within 30 s"};
    }
}

// The reset's statements run before mutex_ is taken, so a slow server does not block other calls
// here.
void DbManager::give_back(odbc::Connection connection, db::SessionReset reset, std::uint64_t generation) {
    // Nothing the call left behind reaches the next one; a connection that cannot be reset is closed.
    if (!reset.keeps() || !reset.apply(connection.get())) {
        { odbc::Connection closing = std::move(connection); }
        closed(1);
        return;
    }
    // Declared outside the locked block so that its disconnect happens after the mutex is
    // released.
    std::optional<odbc::Connection> surplus;
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || generation != generation_) {
            surplus.emplace(std::move(connection));
        } else {
            // Appending with the time taken under the lock keeps idle_ ordered from oldest to
            // newest, which expire_idle and the trimming below rely on.
            idle_.push_back(Entry{std::move(connection), std::move(reset), std::chrono::steady_clock::now()});
            if (idle_.size() > kMaxIdle) {
                surplus.emplace(std::move(idle_.front().connection));
                idle_.erase(idle_.begin());
            }
        }
    }
    // The reaper waits without a time limit while idle_ is empty, so it must hear of a new entry.
    changed_.notify_all();
    available_.notify_one();
    if (surplus) {
        surplus.reset();
        closed(1);
    }
}

// Locks mutex_ itself, so callers must not hold it. Call it after the disconnect.
void DbManager::closed(std::size_t n) {
    if (n == 0) return;
    {
        std::lock_guard lock(mutex_);
        open_ -= n;
    }
    available_.notify_all();
}

DbManager::Idle DbManager::set_connection_string(std::string text) {
    Idle dropped;
    {
        std::lock_guard lock(mutex_);
        connection_string_ = std::move(text);
        // Lent connections keep working on the old text; the new number makes give_back close them
        // on return.
        ++generation_;
        for (Entry& entry : idle_) dropped.connections.push_back(std::move(entry.connection));
        idle_.clear();
        // The caller closes them; they no longer count against the new text's connections.
        open_ -= dropped.connections.size();
    }
    available_.notify_all();
    return dropped;
}

// Lent connections are untouched, and since the generation stays the same they may still become
// idle later.
void DbManager::close_idle() {
    std::vector<Entry> closing;
    {
        std::lock_guard lock(mutex_);
        closing.swap(idle_);
    }
    const std::size_t n = closing.size();
    closing.clear();
    closed(n);
}

std::size_t DbManager::idle_count() const {
    std::lock_guard lock(mutex_);
    return idle_.size();
}

std::size_t DbManager::open_count() const {
    std::lock_guard lock(mutex_);
    return open_;
}

void DbManager::expire_idle() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (idle_.empty()) {
            changed_.wait(lock);
            continue;
        }
        // The front entry is the oldest, so no other falls due earlier. With a limit of 60 s and
        // entries from second 0 and 20, the first goes at 60 and the second at 80.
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
        const std::size_t n = expired.size();
        expired.clear();  // disconnects outside the lock
        closed(n);
        lock.lock();
    }
}

// A broken connection skips the reset, whose statements would need the failed link, and only gives
// its slot back.
PooledConnection::~PooledConnection() {
    if (!owner_ || !connection_.get()) return;
    if (broken_) {
        { odbc::Connection closing = std::move(connection_); }
        owner_->closed(1);
        return;
    }
    owner_->give_back(std::move(connection_), std::move(reset_), generation_);
}

}  // namespace tabulexa::db
