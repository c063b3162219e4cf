#include "lib/odbc/environment.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace tabulexa::odbc {
namespace {

// The process-wide slot; it keeps its own reference for the rest of the process.
std::shared_ptr<const Environment>* g_slot = nullptr;
std::once_flag g_once;

}  // namespace

std::variant<SQLHENV, EnvironmentFailure> make_environment_handle(const EnvironmentApi& api) {
    if (!succeeded(api.set_env_attr(SQL_NULL_HENV, SQL_ATTR_CONNECTION_POOLING,
                                    reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(kCpDriverAware)),
                                    SQL_IS_INTEGER))) {
        return EnvironmentFailure{"src/lib:21:81", "the driver manager refused connection pooling"};
    }
    SQLHANDLE env = SQL_NULL_HANDLE;
    if (!succeeded(api.alloc_handle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)) || env == SQL_NULL_HANDLE) {
        return EnvironmentFailure{"src/lib:22:42", "no ODBC environment handle could be allocated"};
    }
    if (!succeeded(api.set_env_attr(env, SQL_ATTR_ODBC_VERSION,
                                    reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_OV_ODBC3_80)), 0))) {
        EnvironmentFailure failure{"src/lib:22:42", api.diagnostic(SQL_HANDLE_ENV, env, "SQLSetEnvAttr")};
        api.free_handle(SQL_HANDLE_ENV, env);
        return failure;
    }
    if (!succeeded(api.set_env_attr(env, SQL_ATTR_CP_MATCH,
                                    reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_CP_STRICT_MATCH)),
                                    SQL_IS_INTEGER))) {
        EnvironmentFailure failure{"src/lib:24:14", api.diagnostic(SQL_HANDLE_ENV, env, "SQLSetEnvAttr")};
        api.free_handle(SQL_HANDLE_ENV, env);
        return failure;
    }
    return static_cast<SQLHENV>(env);
}

std::string fatal_environment_message(const EnvironmentFailure& failure) {
    return std::string("fatal error at ") + failure.place + ": called `Result::unwrap()` on an `Err` value: " +
           failure.description;
}

std::shared_ptr<const Environment> make_environment_or_exit(const EnvironmentApi& api) {
    auto made = make_environment_handle(api);
    if (auto* failure = std::get_if<EnvironmentFailure>(&made)) {
        const std::string message = fatal_environment_message(*failure);
        std::fprintf(stderr, "%s\n", message.c_str());
        std::fflush(stderr);
        std::_Exit(101);
    }
    return std::make_shared<const Environment>(EnvironmentHandle(std::get<SQLHENV>(made)));
}

std::shared_ptr<const Environment> odbc_environment() {
    // Never freed: the slot keeps its reference for the rest of the process.
    std::call_once(g_once, [] { g_slot = new std::shared_ptr<const Environment>(make_environment_or_exit()); });
    return *g_slot;
}

}  // namespace tabulexa::odbc
