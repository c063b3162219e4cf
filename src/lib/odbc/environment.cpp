/*
 * Sets up the ODBC environment in a fixed order and shares one instance across the process. The
 * raw handle is made first, with each refusal returned as an error; a wrapper then either ends the
 * process on that error or moves the handle into an owning object. The shared accessor runs this
 * wrapper once and hands out references to its result.
 */
#include "lib/odbc/environment.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace tabulexa::odbc {
namespace {

// The process-wide slot; it keeps its own reference for the rest of the process.
std::shared_ptr<const Environment>* g_slot = nullptr;
std::once_flag g_once;

tabulexa::Error failure(const char* place, std::string description) {
    return tabulexa::Error{std::string("fatal error at ") + place + ": called `Result::unwrap()` on an `Err` value: " +
                               description,
                           description};
}

}  // namespace

// Pooling comes first because ODBC applies it to environments allocated afterwards. This step has
// no handle to read a diagnostic from, so its error text is fixed.
tabulexa::Result<SQLHENV> make_environment_handle(const EnvironmentApi& api) {
    if (!succeeded(api.set_env_attr(SQL_NULL_HENV, SQL_ATTR_CONNECTION_POOLING,
                                    reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(kCpDriverAware)),
                                    SQL_IS_INTEGER))) {
        return failure("src/lib:21:81", "the driver manager refused connection pooling");
    }
    SQLHANDLE env = SQL_NULL_HANDLE;
    if (!succeeded(api.alloc_handle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)) || env == SQL_NULL_HANDLE) {
        return failure("src/lib:22:42", "no ODBC environment handle could be allocated");
    }
    // ODBC requires the version to be set before any connection is allocated from the environment.
    if (!succeeded(api.set_env_attr(env, SQL_ATTR_ODBC_VERSION,
                                    reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_OV_ODBC3_80)), 0))) {
        // The diagnostic is read before the handle is freed, since its records go away with the
        // handle.
        auto refused = failure("src/lib:22:42", api.diagnostic(SQL_HANDLE_ENV, env, "SQLSetEnvAttr"));
        api.free_handle(SQL_HANDLE_ENV, env);
        return refused;
    }
    if (!succeeded(api.set_env_attr(env, SQL_ATTR_CP_MATCH,
                                    reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_CP_STRICT_MATCH)),
                                    SQL_IS_INTEGER))) {
        auto refused = failure("src/lib:24:14", api.diagnostic(SQL_HANDLE_ENV, env, "SQLSetEnvAttr"));
        api.free_handle(SQL_HANDLE_ENV, env);
        return refused;
    }
    return static_cast<SQLHENV>(env);
}

std::shared_ptr<const Environment> make_environment_or_exit(const EnvironmentApi& api) {
    auto made = make_environment_handle(api);
    if (!made) {
        std::fprintf(stderr, "%s\n", made.error().message.c_str());
        std::fflush(stderr);
        // Skips destructors and exit handlers and need not flush streams, hence the explicit flush
        // before it.
        std::_Exit(101);
    }
    // From here the raw handle has an owner, which frees it when the last reference goes.
    return std::make_shared<const Environment>(EnvironmentHandle(made.value()));
}

std::shared_ptr<const Environment> odbc_environment() {
    // Never freed: the slot keeps its reference for the rest of the process.
    std::call_once(g_once, [] { g_slot = new std::shared_ptr<const Environment>(make_environment_or_exit()); });
    // Hands out a copy, so a caller dropping its reference cannot free the environment. call_once
    // orders the write of the slot before this read, which therefore needs no lock.
    return *g_slot;
}

}  // namespace tabulexa::odbc
