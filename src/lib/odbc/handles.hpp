// Thin RAII layer over the ODBC C API: one owning type per handle kind and one function that
// turns a failed call into its diagnostic text. Nothing else is hidden.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <string>
#include <string_view>
#include <utility>

#include "result/result.hpp"

namespace tabulexa::odbc {

inline bool succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// Text of the first diagnostic record of `handle` after `call` failed:
// "ODBC emitted an error calling '<call>':\nState: <s>, Native error: <n>, Message: <m>",
// or the no-diagnostics text when the call left no record.
std::string diagnostic_text(SQLSMALLINT handle_type, SQLHANDLE handle, std::string_view call);
std::string no_diagnostics_text(std::string_view call);
// SQLSTATE of the first diagnostic record, empty when there is none.
std::string sql_state(SQLSMALLINT handle_type, SQLHANDLE handle);

// Handles currently owned by the types below, per kind (SQL_HANDLE_ENV .. SQL_HANDLE_STMT).
int live_handles(SQLSMALLINT handle_type);

namespace detail {
void count_handle(SQLSMALLINT handle_type, int delta);
}

template <SQLSMALLINT Kind>
class Handle {
public:
    Handle() = default;
    // Takes ownership of an allocated handle.
    explicit Handle(SQLHANDLE handle) : handle_(handle) {
        if (handle_) detail::count_handle(Kind, 1);
    }
    Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }

    SQLHANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != SQL_NULL_HANDLE; }

    void reset() {
        if (handle_) {
            SQLFreeHandle(Kind, handle_);
            detail::count_handle(Kind, -1);
            handle_ = SQL_NULL_HANDLE;
        }
    }

    // SQLAllocHandle(Kind, parent); on failure the diagnostic of `parent`.
    static tabulexa::Result<Handle> allocate(SQLSMALLINT parent_type, SQLHANDLE parent) {
        SQLHANDLE out = SQL_NULL_HANDLE;
        const SQLRETURN rc = SQLAllocHandle(Kind, parent, &out);
        if (!succeeded(rc) || out == SQL_NULL_HANDLE) {
            return tabulexa::Error{diagnostic_text(parent_type, parent, "SQLAllocHandle"), {}};
        }
        return Handle(out);
    }

    std::string diagnostic(std::string_view call) const { return diagnostic_text(Kind, handle_, call); }

private:
    SQLHANDLE handle_ = SQL_NULL_HANDLE;
};

using EnvironmentHandle = Handle<SQL_HANDLE_ENV>;
using ConnectionHandle = Handle<SQL_HANDLE_DBC>;
using StatementHandle = Handle<SQL_HANDLE_STMT>;

// A connected connection handle; closing disconnects (rolling back an open transaction that
// makes SQLDisconnect fail with "25000") and frees the handle.
class Connection {
public:
    explicit Connection(ConnectionHandle handle) : handle_(std::move(handle)) {}
    Connection(Connection&&) noexcept = default;
    Connection& operator=(Connection&& other) noexcept {
        if (this != &other) {
            close();
            handle_ = std::move(other.handle_);
        }
        return *this;
    }
    ~Connection() { close(); }

    SQLHDBC get() const { return handle_.get(); }
    void close();

private:
    ConnectionHandle handle_;
};

}  // namespace tabulexa::odbc
