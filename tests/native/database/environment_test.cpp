/*
 * Checks how the shared ODBC environment is made: the order of the driver-manager calls, the
 * clean-up and error when one is refused, and that two requests get the same environment. The
 * first two tests pass in a table of four fake functions, which log to the Recorder behind g_rec
 * and can refuse one chosen step. g_rec must therefore point to a live Recorder before a fake
 * runs. The last test uses the real driver manager and reads the ODBC version back from it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/odbc/environment.hpp"

using namespace tabulexa;

namespace {

// Records the driver-manager calls made while the environment is made; can refuse one step.
struct Recorder {
    // Each call becomes one line of text, so a single vector comparison covers order, handle,
    // value and length.
    std::vector<std::string> calls;
    std::string refuse;  // "pooling", "alloc", "version", "match"
};
// The fakes are plain functions passed by pointer and can't carry state, so they find their
// recorder here.
Recorder* g_rec = nullptr;
// Only the address matters: it serves as a non-null handle that the fakes can recognise.
int g_fake_env = 0;
SQLHANDLE fake_env() { return &g_fake_env; }

SQLRETURN fake_set_env_attr(SQLHENV env, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER length) {
    // Integer attributes travel in the pointer argument itself, so the value is cast back and not
    // dereferenced.
    const auto v = reinterpret_cast<SQLULEN>(value);
    std::string name;
    if (attr == SQL_ATTR_CONNECTION_POOLING) name = "pooling";
    if (attr == SQL_ATTR_ODBC_VERSION) name = "version";
    if (attr == SQL_ATTR_CP_MATCH) name = "match";
    g_rec->calls.push_back("set " + name + " on " + (env == SQL_NULL_HENV ? "null" : "env") + " = " +
                           std::to_string(v) + " len " + std::to_string(length));
    // An attribute other than the three above leaves name empty. That equals an empty refuse, so
    // the success case fails on an unexpected attribute.
    return g_rec->refuse == name ? SQL_ERROR : SQL_SUCCESS;
}
SQLRETURN fake_alloc(SQLSMALLINT type, SQLHANDLE parent, SQLHANDLE* out) {
    // Logged before the refusal below, so a refused call still shows in the list.
    g_rec->calls.push_back("alloc " + std::to_string(type) + (parent == SQL_NULL_HANDLE ? " from null" : ""));
    if (g_rec->refuse == "alloc") return SQL_ERROR;
    *out = fake_env();
    return SQL_SUCCESS;
}
SQLRETURN fake_free(SQLSMALLINT type, SQLHANDLE handle) {
    g_rec->calls.push_back("free " + std::to_string(type) + (handle == fake_env() ? " env" : " ?"));
    return SQL_SUCCESS;
}
std::string fake_diag(SQLSMALLINT, SQLHANDLE, std::string_view call) {
    return "diagnostic of " + std::string(call);
}

// Pooling is set on the null handle because it applies to the whole process and has to be in place
// before the environment is allocated.
const std::string kPooling = "set pooling on null = 3 len -6";
const std::string kAlloc = "alloc 1 from null";
const std::string kVersion = "set version on env = 380 len 0";
const std::string kMatch = "set match on env = 0 len -6";
const std::string kFree = "free 1 env";

TEST(Environment, CallsInOrderAndFreesTheHandleWhenAnAttributeIsRefused) {
    // The calls stop at the refused step. The free appears only for "version" and "match", because
    // before them no handle exists to release.
    const struct {
        const char* refuse;
        std::vector<std::string> calls;
        const char* place;  // nullptr: success
        const char* description;
    } cases[] = {
        {"", {kPooling, kAlloc, kVersion, kMatch}, nullptr, ""},
        {"pooling", {kPooling}, "src/lib:21:81", "the driver manager refused connection pooling"},
        {"alloc", {kPooling, kAlloc}, "src/lib:22:42", "no ODBC environment handle could be allocated"},
        {"version", {kPooling, kAlloc, kVersion, kFree}, "src/lib:22:42", "diagnostic of SQLSetEnvAttr"},
        {"match", {kPooling, kAlloc, kVersion, kMatch, kFree}, "src/lib:24:14", "diagnostic of SQLSetEnvAttr"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refuse);
        Recorder rec{{}, c.refuse};
        g_rec = &rec;
        odbc::EnvironmentApi api{&fake_set_env_attr, &fake_alloc, &fake_free, &fake_diag};
        auto made = odbc::make_environment_handle(api);
        EXPECT_EQ(rec.calls, c.calls);
        if (!c.place) {
            ASSERT_TRUE(made.ok());
            EXPECT_EQ(made.value(), fake_env());
        } else {
            ASSERT_FALSE(made.ok());
            EXPECT_EQ(made.error().cause, c.description);
            EXPECT_EQ(made.error().message,
                      std::string("fatal error at ") + c.place + ": called `Result::unwrap()` on an `Err` value: " +
                          c.description);
        }
        // rec ends with this turn of the loop, so the pointer is cleared before it can dangle.
        g_rec = nullptr;
    }
}

TEST(EnvironmentDeathTest, ARefusedAttributeEndsTheProcessWithStatus101) {
    // In this style the child process runs the test binary afresh instead of continuing from a
    // fork, which matters once other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* refuse;
        // These are regular expressions over the child's stderr. The anchors require the fatal
        // line to be the whole output, and the parentheses of unwrap() are escaped.
        const char* message;
    } cases[] = {
        {"pooling", "^fatal error at src/lib:21:81: called `Result::unwrap\\(\\)` on an `Err` value: the driver manager refused connection pooling\n$"},
        {"version", "^fatal error at src/lib:22:42: called `Result::unwrap\\(\\)` on an `Err` value: diagnostic of SQLSetEnvAttr\n$"},
        {"match", "^fatal error at src/lib:24:14: called `Result::unwrap\\(\\)` on an `Err` value: diagnostic of SQLSetEnvAttr\n$"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refuse);
        EXPECT_EXIT(
            {
                static Recorder rec;
                rec.refuse = c.refuse;
                g_rec = &rec;
                odbc::make_environment_or_exit({&fake_set_env_attr, &fake_alloc, &fake_free, &fake_diag});
            },
            ::testing::ExitedWithCode(101), c.message);
    }
}

TEST(Environment, IsMadeOnceAndSharedWithTheRealDriverManager) {
    auto first = odbc::odbc_environment();
    auto second = odbc::odbc_environment();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_NE(first->get(), nullptr);
    // Two requests leave one live environment handle, so the second call allocated nothing.
    EXPECT_EQ(odbc::live_handles(SQL_HANDLE_ENV), 1);
    // The slot keeps its own reference besides ours.
    EXPECT_EQ(first.use_count(), 3);

    SQLINTEGER version = 0;
    ASSERT_TRUE(odbc::succeeded(SQLGetEnvAttr(first->get(), SQL_ATTR_ODBC_VERSION, &version, 0, nullptr)));
    EXPECT_EQ(version, static_cast<SQLINTEGER>(SQL_OV_ODBC3_80));
}

}  // namespace
