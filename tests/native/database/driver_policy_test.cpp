// Which connection strings reach the driver manager: the driver names of the installation only.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "database/manager/db_manager.hpp"
#include "database/manager/driver_policy.hpp"

using namespace tabulexa;

using namespace tabulexa::db;

namespace {

// The names for the table below are passed in rather than taken from the build, so its results
// don't depend on which drivers the build accepts. That list has its own test further down.
const std::vector<std::string> kAccepted = {"ODBC Driver 17 for SQL Server", "ODBC Driver 18 for SQL Server"};

}  // namespace

// Runs every text through both checks. A text that may be connected may also be stored. The
// reverse doesn't hold, because an absent or empty driver is storable.
TEST(DriverPolicy, OnlyTheInstallationsDriverNamesPass) {
    struct Case {
        std::string text;
        bool stored;     // may be stored (open_connection)
        bool connected;  // may be handed to the driver manager (connect)
    };
    // Holds everything except the Driver key, so in the rows that append it the driver part alone
    // decides the outcome.
    const std::string form = "Server=10.0.0.5,1433;Database=ACC;Uid=sa;Pwd=p;Encrypt=YES;TrustServerCertificate=NO;";
    // Keys match in any letter case, but driver names must match exactly: "DRIVER=" passes while
    // "{odbc driver 18 for sql server}" is refused. Inside braces a semicolon belongs to the value
    // and "}}" stands for one closing brace, so Pwd={a;b}}c} is the password a;b}c. A Driver key
    // inside a braced password still counts when it names something, which is why
    // {x;Driver=/tmp/evil.so;} is refused and {Driver=;} passes.
    const Case cases[] = {
        // what the settings form builds
        {"Driver={ODBC Driver 17 for SQL Server};" + form, true, true},
        {"Driver={ODBC Driver 18 for SQL Server};" + form, true, true},
        {"DRIVER=ODBC Driver 18 for SQL Server;" + form, true, true},
        {"Driver={ODBC Driver 18 for SQL Server};Server=x;Pwd={a;b}}c};", true, true},
        // nothing to connect with: may be stored, never connected
        {"Driver=;Server=;Database=;Uid=;Pwd=;Encrypt=YES;TrustServerCertificate=NO;", true, false},
        {"", true, false},
        {"Server=x;Pwd=1;", true, false},
        {"Driver=;", true, false},
        {"DRIVER={};Server=x", true, false},
        {"Server=x; driver =  ;Pwd=1", true, false},
        {"Driver={ODBC Driver 18 for SQL Server};Pwd={Driver=;};", true, true},
        // library paths and other names
        {"Driver=/home/u/Downloads/evil.so;" + form, false, false},
        {"Driver={/home/u/Downloads/evil.so};" + form, false, false},
        {"Driver=./evil.so;", false, false},
        {"Driver={SQLite3};Database=/tmp/x.db;", false, false},
        {"Driver={odbc driver 18 for sql server};", false, false},
        {"Driver= {ODBC Driver 18 for SQL Server};", false, false},
        {"Driver={ODBC Driver 18 for SQL Server} ;", true, true},
        // a later or hidden Driver key, as the driver manager or a brace-less reader sees it
        {"Driver={ODBC Driver 18 for SQL Server};Server=x;driver=/tmp/evil.so;", false, false},
        {"Driver={ODBC Driver 18 for SQL Server};Pwd={x;Driver=/tmp/evil.so;};", false, false},
        {"  ;;Driver=/tmp/evil.so", false, false},
        {"Driver={ODBC Driver 18 for SQL Server}" + std::string(1, '\0') + ";Driver=/tmp/evil.so;", false, false},
        // data sources, DSN files and driver-manager attributes
        {"DSN=office;", false, false},
        {"FILEDSN=/home/u/Downloads/x.dsn;", false, false},
        {"Driver={ODBC Driver 18 for SQL Server};SAVEFILE=/home/u/.bashrc;", false, false},
        {"Driver={ODBC Driver 18 for SQL Server};DMConnAttr={SQL_ATTR_TRACEFILE=/tmp/t};", false, false},
        {"Driver={ODBC Driver 18 for SQL Server};dmenvattr=x;", false, false},
        {"Driver={ODBC Driver 18 for SQL Server};DMStmtAttr=x;", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto store = check_storable(c.text, kAccepted);
        const auto connect = check_connectable(c.text, kAccepted);
        // The message is read only on a refusal, since error() has no meaning for a result that
        // succeeded.
        EXPECT_EQ(store.ok(), c.stored) << (store ? "" : store.error().message);
        EXPECT_EQ(connect.ok(), c.connected) << (connect ? "" : connect.error().message);
    }
    // The message quotes the refused value, so a user can see which driver name to change.
    EXPECT_EQ(check_connectable("Driver=/tmp/evil.so;", kAccepted).error().message,
              "the driver \"/tmp/evil.so\" is not one this installation accepts");
    EXPECT_EQ(check_connectable("Server=x;", kAccepted).error().message, "the connection string names no driver");
    // The accepted list here is just "x", so the driver passes and only the FileDSN key can cause
    // the refusal. The key is reported as it was spelled in the text.
    EXPECT_EQ(check_storable("Driver=x;FileDSN=/tmp/a", {"x"}).error().message,
              "the connection string names the key FileDSN, which is not accepted");
}

TEST(DriverPolicy, TheTestBuildAcceptsTheFormsAndTheTestDriverNames) {
    // Vector equality makes the order and the number of names part of the check, so adding a
    // driver to the test build means changing this line too.
    EXPECT_EQ(accepted_odbc_drivers(), (std::vector<std::string>{"ODBC Driver 17 for SQL Server", "ODBC Driver 18 for SQL Server",
                                                                 "SQLite3", "PostgreSQL Unicode"}));
}

TEST(DriverPolicy, ALibraryNamedAsTheDriverIsNeverLoaded) {
    // The SQLite ODBC driver's own library, named by its path: the driver manager would load
    // it and connect. The connector refuses it before any driver-manager call.
    char tmpl[] = "/tmp/tabulexa-policy-XXXXXX";
    // mkdtemp writes the final name over the X characters, so tmpl has to be a writable array and
    // is the real directory name from here on.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string db = std::string(tmpl) + "/x.db";
    const std::string library = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";
    // If the library were missing, loading it would fail anyway and a refusal would prove nothing.
    ASSERT_TRUE(std::filesystem::exists(library));
    // The third text starts with SQLite3, which the test build accepts, so its refusal must come
    // from the second Driver key.
    for (const std::string& text : {"Driver=" + library + ";Database=" + db + ";",
                                    "Driver={" + library + "};Database=" + db + ";",
                                    "Driver={SQLite3};Database=" + db + ";Driver=" + library + ";"}) {
        SCOPED_TRACE(text);
        // A new manager for each text keeps a stored text or an idle connection from reaching the
        // next turn.
        DbManager manager(odbc::odbc_environment());
        open_connection(manager, text);
        EXPECT_FALSE(check_connection(manager));
        auto c = manager.connect();
        ASSERT_FALSE(c.ok());
        EXPECT_EQ(c.error().message, kConnectFailed);
        // The message stays general, and the reason for the refusal is found in the cause.
        EXPECT_NE(c.error().cause.find("is not one this installation accepts"), std::string::npos) << c.error().cause;
        // Using the database through SQLite would create this file, so its absence backs up the
        // error with evidence from the disk.
        EXPECT_FALSE(std::filesystem::exists(db));
    }
    std::filesystem::remove_all(tmpl);
}
