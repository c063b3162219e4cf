// The one ODBC environment of the process, made on first use and never freed.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "lib/odbc/handles.hpp"

namespace tabulexa::odbc {

class Environment {
public:
    explicit Environment(EnvironmentHandle handle) : handle_(std::move(handle)) {}
    SQLHENV get() const { return handle_.get(); }
    // SQLAllocHandle(SQL_HANDLE_DBC) from this environment.
    tabulexa::Result<ConnectionHandle> allocate_connection() const {
        return ConnectionHandle::allocate(SQL_HANDLE_ENV, handle_.get());
    }

private:
    EnvironmentHandle handle_;
};

// The driver-manager entry points used while the environment is made (replaceable in tests).
struct EnvironmentApi {
    SQLRETURN (*set_env_attr)(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER) = &SQLSetEnvAttr;
    SQLRETURN (*alloc_handle)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*) = &SQLAllocHandle;
    SQLRETURN (*free_handle)(SQLSMALLINT, SQLHANDLE) = &SQLFreeHandle;
    std::string (*diagnostic)(SQLSMALLINT, SQLHANDLE, std::string_view) = &diagnostic_text;
};

inline constexpr SQLUINTEGER kCpDriverAware = 3;  // SQL_CP_DRIVER_AWARE (absent from unixODBC's headers)

// Pooling on the null handle (driver aware), then a new environment handle with ODBC 3.80, then
// strict pool matching. On failure after the allocation the handle is freed again.
// Returns the raw handle (owned by the caller), or an error whose message is the fatal report
// naming the source place of the failing step ("fatal error at src/lib:21:81: called
// `Result::unwrap()` on an `Err` value: ...") and whose cause is the description alone.
tabulexa::Result<SQLHENV> make_environment_handle(const EnvironmentApi& api = {});

// Makes the environment with `api`; on failure reports the fatal message on standard error and
// ends the process with exit status 101.
std::shared_ptr<const Environment> make_environment_or_exit(const EnvironmentApi& api = {});

// The shared environment: made on the first call (one thread makes it, others wait), the same
// object afterwards. A failure to make it is fatal: the message goes to standard error and the
// process exits with status 101.
std::shared_ptr<const Environment> odbc_environment();

}  // namespace tabulexa::odbc
