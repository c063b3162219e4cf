/*
 * Runs the updater against a loopback HTTP server through its stages: checking for an update,
 * downloading and verifying the package, and installing it under a temporary folder. A test sets
 * what Endpoint serves, and Endpoint's handler reads those fields under a shared mutex. Failures
 * come back as results; ok() turns them into exceptions, so a case can run several stages and
 * compare the text of whichever one refused. Signatures come from KeyPair in process or from the
 * minisign program, which has to be installed for the tests that use it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/utsname.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "loopback_server.hpp"
#include "minisign_signer.hpp"
#include "plugins/updater.hpp"
#include "tar_builder.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using plugins::UpdaterConfig;
using testing_support::HttpRequest;
using testing_support::HttpResponse;
using testing_support::KeyPair;
using testing_support::LoopbackServer;
using testing_support::make_tar;

namespace {

// The value of a call that has to succeed; a failure goes on as std::runtime_error with its
// message, where a case expects one.
template <class T>
T ok(tabulexa::Result<T> result) {
    if (!result) throw std::runtime_error(result.error().message);
    return std::move(result).value();
}

// The message of a call that has to fail.
template <class T>
std::string refusal(const tabulexa::Result<T>& result) {
    // Success gives the word "accepted", so a comparison with the expected message fails with
    // readable output.
    return result ? std::string("accepted") : result.error().message;
}

// The endpoint path and the platform key of a reply contain the processor name, so the
// expectations take it from the running system instead of fixing one.
std::string machine() {
    utsname u{};
    ::uname(&u);
    return u.machine;
}

// A file that cannot be opened reads as an empty string and does not throw, so a missing file
// shows up as a failed comparison with the expected content.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Turns a failed lookup into an empty path, so that a polling loop can compare and try again
// without handling errors.
fs::path running_program_path_or_empty(const fs::path& link) {
    auto path = plugins::running_program_path(link);
    return path ? *path : fs::path();
}

struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/plugins-updater-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    // Takes everything below the folder with it, including what an install placed there. Objects
    // that still use files in it should be declared after the TempDir, so that they are destroyed
    // first.
    ~TempDir() { fs::remove_all(path); }
};

// The application id names the desktop entry and the icons. Tests pass it to install_target_for,
// and a package whose icon has another name is refused.
const std::string kId = "gr.velquor.tabulexa";

// A complete package: a directory entry, the program, its desktop entry and three icon sizes. The
// icon bodies are short markers that differ, so a test can tell which icon landed in which folder.
std::string package_v090() {
    return make_tar({{"bin/", "", '5'},
                     {"bin/tabulexa", "#!/bin/sh\necho tabulexa 0.9.0\n"},
                     {"share/applications/" + kId + ".desktop",
                      "[Desktop Entry]\nType=Application\nName=Tabulexa\nExec=tabulexa\nIcon=" + kId + "\n"},
                     {"share/icons/hicolor/32x32/apps/" + kId + ".png", "png32"},
                     {"share/icons/hicolor/128x128/apps/" + kId + ".png", "png128"},
                     {"share/icons/hicolor/128x128@2/apps/" + kId + ".png", "png256"}});
}

// A loopback update endpoint: what it offers is set by the test.
struct Endpoint {
    // The handler holds this for a whole answer and offer() while it changes package and reply, so
    // a request cannot see the new reply together with the old package. Release it before calling
    // the updater: the handler needs it to answer.
    std::mutex mutex;
    int status = 200;
    json reply;
    std::string raw_reply;  // sent instead of `reply` when not empty
    std::string package;
    // The truncated download case sets this to the full package size while half of the bytes are
    // served. The other cases leave it at -1.
    long long declared_length = -1;
    std::size_t chunk = 4096;
    int delay_ms = 0;
    std::size_t reply_chunk = 0;  // of the check's reply
    int reply_delay_ms = 0;
    // Declared last on purpose: members are built in order and destroyed in reverse, so the fields
    // the handler reads exist before the server starts and outlive it.
    LoopbackServer server{[this](const HttpRequest& r) {
        std::lock_guard lock(mutex);
        HttpResponse res;
        // The package is served whatever `status` says; that field governs the check alone. Any
        // target other than /pkg counts as a check.
        if (r.target == "/pkg") {
            res.headers = {{"Content-Type", "application/octet-stream"}};
            res.body = package;
            res.declared_length = declared_length;
            res.chunk = chunk;
            res.delay_ms = delay_ms;
            return res;
        }
        res.status = status;
        res.reason = status == 204 ? "No Content" : "X";
        if (status == 200) {
            res.headers = {{"Content-Type", "application/json"}};
            res.body = raw_reply.empty() ? reply.dump() : raw_reply;
            res.chunk = reply_chunk;
            res.delay_ms = reply_delay_ms;
        }
        return res;
    }};

    // Signs with the default trusted comment, which names version 0.9.0 whatever `version` is.
    // Offering "0.7.5" therefore changes what the reply claims, not what the signature states. A
    // test that needs another signed version has to build its own signature.
    void offer(const std::string& version, const KeyPair& signer, const std::string& pkg) {
        std::lock_guard lock(mutex);
        package = pkg;
        reply = {{"version", version},
                 {"pub_date", "2026-12-01T10:00:00Z"},
                 {"notes", "Διορθώσεις"},
                 {"platforms",
                  {{"linux-" + machine(),
                    {{"url", server.base() + "/pkg"}, {"signature", plugins::base64_encode(signer.sign(pkg))}}}}}};
    }
    // `trusted` is the key the updater accepts and need not be the one that signed the package.
    // The running version is set to 0.8.0, so an offer of 0.9.0 counts as newer.
    UpdaterConfig config(const KeyPair& trusted) {
        UpdaterConfig c;
        // The placeholders are left in the address for the updater to fill; the check test
        // compares the target that arrives at the server.
        c.endpoints = {server.base() + "/api/app-versions/{{target}}/{{arch}}/{{current_version}}"};
        c.pubkey = trusted.public_key_setting();
        c.current_version = "0.8.0";
        c.arch = machine();
        return c;
    }
};

}  // namespace

TEST(Updater, EndpointPlaceholdersAreFilledPlainAndPercentEncoded) {
    UpdaterConfig c;
    c.arch = "x86_64";
    c.current_version = "0.8.0";
    EXPECT_EQ(plugins::fill_endpoint("https://h/api/app-versions/{{target}}/{{arch}}/{{current_version}}", c),
              "https://h/api/app-versions/linux/x86_64/0.8.0");
    // Braces may be stored percent-encoded, as %7B and %7D. Both spellings have to give the same
    // result, in the path as well as in the query.
    EXPECT_EQ(plugins::fill_endpoint("https://h/v/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D?v=%7B%7Bcurrent_version%7D%7D", c),
              "https://h/v/linux/x86_64?v=0.8.0");
}

TEST(Updater, VersionsCompareSemantically) {
    // The pairs cover what a plain text comparison gets wrong: 0.10.0 is above 0.8.0, and beta.10
    // above beta.2, because numeric parts compare as numbers. A pre-release is below its release,
    // build metadata does not count, and a leading "v" or a missing third part is accepted.
    const std::vector<std::tuple<std::string, std::string, int>> cases = {
        {"0.9.0", "0.8.0", 1},  {"0.8.0", "0.8.0", 0},        {"0.8.0", "0.10.0", -1},
        {"1.0.0", "0.99.99", 1}, {"0.9.0-beta.1", "0.9.0", -1}, {"0.9.0-beta.2", "0.9.0-beta.10", -1},
        {"v0.9.0", "0.8.0", 1}, {"0.8.0+build.5", "0.8.0", 0},  {"0.9", "0.8.9", 1},
    };
    for (const auto& [a, b, want] : cases) EXPECT_EQ(ok(plugins::compare_versions(a, b)), want) << a << " vs " << b;
    // What is not a semantic version is refused, not read in part: "1.2.3.4" is not 1.2.3, nor
    // "01.2.3" 1.2.3.
    for (const char* bad : {"latest", "", "v", "1.", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-a_b", "1.2.3 "})
        EXPECT_EQ(refusal(plugins::compare_versions(bad, "0.8.0")), "invalid version " + std::string(bad)) << bad;
}

TEST(Updater, CheckAnswersNothingOrTheUpdateRecord) {
    Endpoint ep;
    auto keys = KeyPair::generate();
    auto cfg = ep.config(keys);
    const plugins::Headers auth = {{"Authorization", "Bearer tok-9"}};

    ep.status = 204;
    // Having no update is a success that holds no value, not an error. ok() would throw on an
    // error, so this line tells the two apart.
    EXPECT_EQ(ok(plugins::check_for_update(cfg, auth)), std::nullopt);
    EXPECT_EQ(ep.server.requests().back().target, "/api/app-versions/linux/" + machine() + "/0.8.0");
    EXPECT_EQ(ep.server.requests().back().header("authorization"), "Bearer tok-9");

    ep.status = 200;
    ep.offer("0.8.0", keys, package_v090());
    EXPECT_EQ(ok(plugins::check_for_update(cfg, auth)), std::nullopt) << "the same version is nothing newer";
    // An older offer is treated like an equal one: the check reports nothing instead of proposing
    // a downgrade.
    ep.offer("0.7.5", keys, package_v090());
    EXPECT_EQ(ok(plugins::check_for_update(cfg, auth)), std::nullopt);

    ep.offer("0.9.0", keys, package_v090());
    auto info = ok(plugins::check_for_update(cfg, auth));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->version, "0.9.0");
    // The current version comes from the configuration, while date and body are the reply's
    // pub_date and notes. The raw field keeps the whole reply as it was parsed.
    EXPECT_EQ(info->current_version, "0.8.0");
    EXPECT_EQ(info->date, "2026-12-01T10:00:00Z");
    EXPECT_EQ(info->body, "Διορθώσεις");
    EXPECT_EQ(info->raw, ep.reply);
    EXPECT_EQ(info->url, ep.server.base() + "/pkg");
}

TEST(Updater, CheckFailuresAreClearErrors) {
    Endpoint ep;
    auto keys = KeyPair::generate();
    auto cfg = ep.config(keys);
    struct Case {
        std::string name;
        int status;
        json reply;
        std::string error;
    };
    // Each reply lacks one thing, so each error has one cause. The null reply of the 500 case is
    // not sent, since the handler fills a body for status 200 only. The last case uses the flat
    // form, with url beside version, and leaves out the signature.
    const std::vector<Case> cases = {
        {"server error", 500, nullptr, "update check failed: the update endpoint answered status 500"},
        {"no package for this system", 200,
         {{"version", "0.9.0"}, {"platforms", {{"windows-x86_64", {{"url", "u"}, {"signature", "s"}}}}}},
         "update check failed: the update offers no package for linux-" + machine()},
        {"no version", 200, {{"notes", "x"}}, "update check failed: the reply carries no version"},
        {"not an object", 200, json::array({1}), "update check failed: the update endpoint's reply is not a JSON object"},
        {"no signature", 200, {{"version", "0.9.0"}, {"url", "http://localhost/p"}},
         "update check failed: the package of linux-" + machine() + " lacks its url or signature"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The inner block ends the lock before the check starts. Held any longer, it would
            // keep the handler from answering the request that this thread is waiting for.
            std::lock_guard lock(ep.mutex);
            ep.status = c.status;
            ep.reply = c.reply;
        }
        try {
            ok(plugins::check_for_update(cfg, {}));
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
    // Deeply nested replies: refused with a text, the program keeps running.
    const std::vector<std::pair<std::size_t, std::string>> depths = {
        {300, "update check failed: the update endpoint's reply is nested deeper than 256 levels"},
        {100000, "update check failed: the update endpoint's reply is nested deeper than 256 levels"},
        {200, "update check failed: the reply carries no version"},
    };
    // 300 and 100000 levels exceed the limit of 256. 200 levels pass it and fail at the next rule,
    // the missing version, which shows that nesting below the limit is read normally.
    for (const auto& [depth, error] : depths) {
        SCOPED_TRACE(depth);
        {
            std::lock_guard lock(ep.mutex);
            ep.status = 200;
            // Written as text, so no deeply nested json value has to be built here. A depth of 2
            // would give {"notes":[[]]}, and the enclosing object adds one level to the count.
            ep.raw_reply = R"({"notes":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
        }
        try {
            ok(plugins::check_for_update(cfg, {}));
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), error);
        }
    }
    // A non-empty raw reply takes precedence over `reply`, so without this the assignment below
    // would have no effect.
    ep.raw_reply.clear();
    // A flat reply (no per-platform map) is accepted as well.
    ep.reply = {{"version", "0.9.1"}, {"url", "http://localhost/p"}, {"signature", "s"}};
    // The signature "s" is no valid one, yet the check succeeds: it asks that a url and a
    // signature are present and leaves judging the signature to the download.
    ASSERT_TRUE(ok(plugins::check_for_update(cfg, {})));
}

TEST(Updater, DownloadReportsProgressAndVerifiesTheSignature) {
    Endpoint ep;
    auto keys = KeyPair::generate();
    const std::string pkg = package_v090();
    ep.offer("0.9.0", keys, pkg);
    auto cfg = ep.config(keys);
    auto info = ok(plugins::check_for_update(cfg, {}));
    ASSERT_TRUE(info);

    std::vector<std::string> events;
    std::optional<std::uint64_t> content_length;
    std::size_t received = 0;
    plugins::DownloadEvents ev;
    ev.started = [&](std::optional<std::uint64_t> len) {
        events.push_back("Started");
        content_length = len;
    };
    ev.progress = [&](std::size_t n) {
        // Runs of progress calls are folded into one entry, because their number depends on
        // timing. Calling back() needs a non-empty list, so this relies on the started event
        // having come first.
        if (events.back() != "Progress") events.push_back("Progress");
        received += n;
    };
    ev.finished = [&] { events.push_back("Finished"); };
    TempDir staging;
    {
        // The inner block limits the life of the verified record. Its file exists as long as the
        // record does, so the reads have to happen in here and the check for an empty folder after
        // it.
        auto verified = ok(plugins::download_package(*info, cfg, {{"Authorization", "Bearer t"}}, ev, staging.path));
        EXPECT_EQ(verified->file().parent_path(), staging.path);
        EXPECT_EQ(slurp(verified->file()), pkg);
        EXPECT_EQ(verified->version(), "0.9.0");
        EXPECT_EQ(events, (std::vector<std::string>{"Started", "Progress", "Finished"}));
        EXPECT_EQ(content_length, pkg.size());
        // The progress calls pass the size of each new piece, not a running total, so their sum
        // has to equal the package size.
        EXPECT_EQ(received, pkg.size());
        EXPECT_EQ(ep.server.requests().back().header("authorization"), "Bearer t");
    }
    EXPECT_TRUE(fs::is_empty(staging.path)) << "the package file goes with its record";

    // The legacy (not pre-hashed) minisign form verifies too.
    info->signature = plugins::base64_encode(keys.sign(pkg, "legacy\tversion:0.9.0", true));
    // The returned record is a temporary that lives until the end of the full expression, so its
    // file is still there when slurp reads it.
    EXPECT_EQ(slurp(ok(plugins::download_package(*info, cfg, {}, {}, staging.path))->file()), pkg);
}

TEST(Updater, LargePackageGoesToAFileWithFewProgressEvents) {
    Endpoint ep;
    auto keys = KeyPair::generate();
    // 24 MiB arriving steadily over about a second: thousands of pieces.
    std::string pkg = make_tar({{"bin/tabulexa", std::string(24u << 20, 'p')}});
    ep.offer("0.9.0", keys, pkg);
    {
        std::lock_guard lock(ep.mutex);
        // 24 MiB in pieces of 64 KiB are 384 pieces, and the header and end blocks add one more.
        // With 3 ms for each, the transfer takes about 1.2 seconds, long enough to see whether
        // progress events are held back.
        ep.chunk = 64u << 10;
        ep.delay_ms = 3;
    }
    auto info = ok(plugins::check_for_update(ep.config(keys), {}));
    ASSERT_TRUE(info);
    std::size_t progress = 0, received = 0;
    plugins::DownloadEvents ev;
    ev.progress = [&](std::size_t n) {
        ++progress;
        received += n;
    };
    TempDir staging;
    const auto start = std::chrono::steady_clock::now();
    auto verified = ok(plugins::download_package(*info, ep.config(keys), {}, ev, staging.path));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Reporting less often must not lose bytes: the grouped events still add up to the whole
    // package.
    EXPECT_EQ(received, pkg.size());
    // Allows four events per second plus two. A transfer of 1.2 seconds gives 6.8, so at most 6
    // events. The bound follows the measured time, so a slow machine gets a larger allowance.
    EXPECT_LE(static_cast<double>(progress), 4 * seconds + 2) << progress << " events in " << seconds << " s";
    EXPECT_EQ(fs::file_size(verified->file()), pkg.size());
}

TEST(Updater, BadPackagesAreRefusedAndTheInstalledProgramIsUnchanged) {
    Endpoint ep;
    auto keys = KeyPair::generate();
    auto other = KeyPair::generate();
    const std::string pkg = package_v090();
    std::string tampered = pkg;
    // One flipped bit keeps the length, so the download is complete and the signature check has to
    // notice it. Byte 600 lies in the header of the second entry, since "bin/" takes up just its
    // own 512 bytes.
    tampered[600] ^= 0x01;
    std::string sig_file = keys.sign(pkg, "timestamp:1\tversion:0.9.0");
    std::string forged_comment = sig_file;
    // The replacement has the same 11 characters' length and touches the trusted comment alone.
    // The signature of the package still holds, so the refusal has to come from the signature that
    // covers the comment.
    forged_comment.replace(forged_comment.find("timestamp:1"), 11, "timestamp:2");

    struct Case {
        std::string name;
        std::string served;
        std::string signature;  // signature file text
        long long declared = -1;
        std::string error_start;
    };
    const std::vector<Case> cases = {
        {"tampered package", tampered, sig_file, -1,
         "signature verification failed: the package does not match its signature"},
        {"signed by another key", pkg, other.sign(pkg), -1,
         "signature verification failed: the package was signed with another key"},
        {"truncated download", pkg.substr(0, pkg.size() / 2), sig_file, static_cast<long long>(pkg.size()),
         "update package is incomplete"},
        {"altered trusted comment", pkg, forged_comment, -1,
         "signature verification failed: the trusted comment does not match its signature"},
        {"garbage signature", pkg, "not a signature", -1, "signature verification failed: the signature is not in minisign format"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path program = dir.path / "bin" / "tabulexa";
        fs::create_directories(program.parent_path());
        std::ofstream(program) << "old program";
        {
            std::lock_guard lock(ep.mutex);
            ep.package = c.served;
            ep.declared_length = c.declared;
        }
        // The record is filled by hand instead of by a check, so each case can pair any served
        // bytes with any signature text.
        plugins::UpdateInfo info;
        info.version = "0.9.0";
        info.url = ep.server.base() + "/pkg";
        info.signature = plugins::base64_encode(c.signature);
        // This folder does not exist yet, so download_package has to create it. The emptiness
        // check at the end would throw on a missing folder.
        const fs::path staging = dir.path / "staging";
        try {
            auto verified = ok(plugins::download_package(info, ep.config(keys), {}, {}, staging));
            // Download and install share one try block, as in real use: a refused download throws
            // in the line above, and the install is not reached.
            ok(plugins::install_package(*verified, ok(plugins::install_target_for(program, kId))));
            ADD_FAILURE() << "installed";
        } catch (const std::runtime_error& e) {
            // rfind with position 0 matches at the start only, which makes this a prefix test.
            // Messages may go on with details that the case does not fix.
            EXPECT_EQ(std::string(e.what()).rfind(c.error_start, 0), 0u) << e.what();
        }
        EXPECT_EQ(slurp(program), "old program");
        // The share folder would be made by an install. Its absence shows that no desktop entry or
        // icon was placed.
        EXPECT_FALSE(fs::exists(dir.path / "share"));
        EXPECT_TRUE(fs::is_empty(staging)) << "a refused download leaves no file";
    }
}

TEST(Updater, InstallPlacesProgramDesktopEntryAndIcons) {
    TempDir dir;
    const fs::path program = dir.path / "bin" / "tabulexa";
    fs::create_directories(program.parent_path());
    std::ofstream(program) << "old program";
    auto target = ok(plugins::install_target_for(program, kId));
    // The data folder is derived from the program's place: for <prefix>/bin/tabulexa it is
    // <prefix>/share.
    EXPECT_EQ(target.data_dir, dir.path / "share");
    // Takes the archive bytes directly, not a verified record, so no signature or signed version
    // is involved here.
    ok(plugins::install_package(package_v090(), target));

    EXPECT_EQ(slurp(program), "#!/bin/sh\necho tabulexa 0.9.0\n");
    struct stat st {};
    ASSERT_EQ(::stat(program.c_str(), &st), 0);
    // make_tar gives files mode 0644, so 0755 shows that the installer sets the program's mode
    // itself and does not copy it from the archive.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_NE(slurp(dir.path / "share/applications" / (kId + ".desktop")).find("Exec=tabulexa"), std::string::npos);
    EXPECT_EQ(slurp(dir.path / "share/icons/hicolor/32x32/apps" / (kId + ".png")), "png32");
    EXPECT_EQ(slurp(dir.path / "share/icons/hicolor/128x128@2/apps" / (kId + ".png")), "png256");
    // Files are prepared under names containing ".update-". None may be left once the install has
    // succeeded.
    for (const auto& e : fs::recursive_directory_iterator(dir.path))
        EXPECT_EQ(e.path().filename().string().find(".update-"), std::string::npos) << e.path();
}

TEST(Updater, MalformedPackagesInstallNothing) {
    using testing_support::TarItem;
    const std::string good_program = "#!/bin/sh\n";
    struct Case {
        std::string name;
        std::string tar;
        // A prefix is enough here, because some messages go on with the name of the entry.
        std::string error_start;
    };
    // A pax record starts with its own total length. "99 path=bin/tabulexa" with its line feed has
    // 21 bytes, so 99 points past the header; 18446744073709551617 is 2^64 + 1 and would wrap to 1
    // in 64 bits. The archive cut at 2048 bytes keeps 1536 of 5000 body bytes. A "./" in front
    // names the same file, so such a pair counts as a duplicate.
    const std::vector<Case> cases = {
        {"path escapes the prefix", make_tar({{"bin/tabulexa", good_program}, {"../../etc/evil", "x"}}),
         "update package holds an unexpected file: ../../etc/evil"},
        {"symbolic link", make_tar({{"bin/tabulexa", good_program}, {"bin/link", "", '2', "/etc/passwd"}}),
         "update package holds an entry that is not a plain file: bin/link"},
        {"unexpected file", make_tar({{"bin/tabulexa", good_program}, {"bin/other-tool", "x"}}),
         "update package holds an unexpected file: bin/other-tool"},
        {"no program", make_tar({{"share/icons/hicolor/32x32/apps/" + kId + ".png", "x"}}),
         "update package holds no program"},
        {"icon of another application", make_tar({{"bin/tabulexa", good_program},
                                                  {"share/icons/hicolor/32x32/apps/other.png", "x"}}),
         "update package holds an unexpected file"},
        {"cut short", make_tar({{"bin/tabulexa", std::string(5000, 'x')}}).substr(0, 2048),
         "update package is not a valid tar archive"},
        {"not a tar", std::string(2048, 'z'), "update package is not a valid tar archive"},
        {"the program twice", make_tar({{"bin/tabulexa", good_program}, {"bin/tabulexa", "#!/bin/sh\nexit 1\n"}}),
         "update package holds more than one entry for "},
        {"the program under two spellings", make_tar({{"bin/tabulexa", good_program}, {"./bin/tabulexa", good_program}}),
         "update package holds more than one entry for "},
        {"an icon twice", make_tar({{"bin/tabulexa", good_program},
                                    {"share/icons/hicolor/32x32/apps/" + kId + ".png", "a"},
                                    {"./share/icons/hicolor/32x32/apps/" + kId + ".png", "b"}}),
         "update package holds more than one entry for "},
        {"hard link", make_tar({{"bin/tabulexa", good_program}, {"bin/tabulexa2", "", '1', "bin/tabulexa"}}),
         "update package holds an entry that is not a plain file: bin/tabulexa2"},
        {"pax length not a number", make_tar({{"pax", "xx path=bin/tabulexa\n", 'x'}, {"bin/x", good_program}}),
         "update package is not a valid tar archive: a pax header record has no valid length"},
        {"pax length past the header", make_tar({{"pax", "99 path=bin/tabulexa\n", 'x'}, {"bin/x", good_program}}),
         "update package is not a valid tar archive: a pax header record has no valid length"},
        {"pax length of 18446744073709551617",
         make_tar({{"pax", "18446744073709551617 path=bin/tabulexa\n", 'x'}, {"bin/x", good_program}}),
         "update package is not a valid tar archive: a pax header record has no valid length"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path program = dir.path / "bin" / "tabulexa";
        fs::create_directories(program.parent_path());
        std::ofstream(program) << "old program";
        try {
            ok(plugins::install_package(c.tar, ok(plugins::install_target_for(program, kId))));
            ADD_FAILURE() << "installed";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.error_start, 0), 0u) << e.what();
        }
        EXPECT_EQ(slurp(program), "old program");
        std::size_t files = 0;
        // Adds 1 for each regular file; folders add 0. A total of 1 means that the old program is
        // all there is, with no part of the package and no temporary file beside it.
        for (const auto& e : fs::recursive_directory_iterator(dir.path)) files += e.is_regular_file();
        EXPECT_EQ(files, 1u);
    }
}

TEST(Updater, CheckHasTheWebServiceBoundsAndEndsOnCancel) {
    Endpoint ep;
    auto keys = KeyPair::generate();
    auto cfg = ep.config(keys);
    using Clock = std::chrono::steady_clock;
    // Captures cfg by reference, so the limits changed further down apply to the next call. The
    // cancel flag may be null, which means the check cannot be cancelled.
    auto failure = [&](const std::atomic<bool>* cancel) {
        try {
            ok(plugins::check_for_update(cfg, {}, cancel));
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    // An endpoint that trickles its reply for minutes.
    {
        std::lock_guard lock(ep.mutex);
        // Leading spaces are valid JSON, so nothing is wrong with this reply except its pace: 2002
        // bytes at one per 100 ms take about 200 seconds.
        ep.raw_reply = std::string(2000, ' ') + "{}";
        ep.reply_chunk = 1;
        ep.reply_delay_ms = 100;
    }
    // Bytes keep arriving all the time, so a limit on silence would not end this check. The
    // timeout has to cover the whole exchange.
    cfg.check_timeout_seconds = 1;
    auto start = Clock::now();
    EXPECT_EQ(failure(nullptr).rfind("update check failed: Timeout was reached", 0), 0u);
    // Ten seconds leave room for a slow machine and are still far below the 200 seconds of the
    // full reply.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));

    // Longer than the reply itself needs, so the timeout cannot be what ends the next check; the
    // cancel flag has to do it.
    cfg.check_timeout_seconds = 600;
    std::atomic<bool> cancel{false};
    std::thread closer([&] {
        // The delay lets the request get under way, so the flag is raised during the transfer and
        // not before it.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel = true;
    });
    start = Clock::now();
    // Cancelling has a text of its own, without "update check failed", so a caller can tell it
    // from an error.
    EXPECT_EQ(failure(&cancel), "update check cancelled");
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    // The thread has to be joined before it goes out of scope, or the program would be terminated.
    // The checks above use EXPECT, which does not leave the function, so this line is reached even
    // when they fail.
    closer.join();

    // A reply over the body limit is cut off.
    {
        std::lock_guard lock(ep.mutex);
        ep.raw_reply = R"({"notes":")" + std::string(3u << 20, 'n') + R"("})";
        // Back to an unslowed reply; otherwise 3 MiB would trickle in byte by byte and run into
        // the timeout, not the size limit.
        ep.reply_chunk = 0;
        ep.reply_delay_ms = 0;
    }
    cfg.max_reply_bytes = 2u << 20;
    EXPECT_EQ(failure(nullptr), "update check failed: the update endpoint's reply is larger than 2 MiB");
    // The same reply fits into 4 MiB and is refused for its missing version instead, which shows
    // that the limit alone caused the error before.
    cfg.max_reply_bytes = 4u << 20;
    EXPECT_EQ(failure(nullptr), "update check failed: the reply carries no version");
}

namespace {

// Debian's minisign, on files of a temporary folder.
struct Minisign {
    TempDir dir;
    Minisign() {
        // -G makes a key pair, -W leaves the secret key without a password so that nothing is
        // prompted for, and -f allows overwriting. The output is discarded, so the exit status is
        // the one sign of failure.
        const std::string cmd = "minisign -G -W -f -p '" + (dir.path / "key.pub").string() + "' -s '" +
                                (dir.path / "key.sec").string() + "' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("minisign -G failed (is minisign installed?)");
    }
    std::string public_key_setting() const { return plugins::base64_encode(slurp(dir.path / "key.pub")); }
    // The base64 of the package's .minisig, with `comment` as its trusted comment.
    std::string sign(const std::string& package, const std::string& comment) const {
        const fs::path file = dir.path / "package.tar";
        // The stream is a temporary, closed at the end of this statement. The bytes are therefore
        // on disk before minisign reads the file.
        std::ofstream(file, std::ios::binary) << package;
        // The comment goes into a shell command between single quotes, so it must not contain one
        // itself.
        const std::string cmd = "minisign -S -s '" + (dir.path / "key.sec").string() + "' -m '" + file.string() +
                                "' -t '" + comment + "' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("minisign -S failed");
        return plugins::base64_encode(slurp(fs::path(file.string() + ".minisig")));
    }
};

// A package with nothing but the program. The text becomes the installed file, so a test can
// recognise which package was installed.
std::string program_package(const std::string& text) { return make_tar({{"bin/tabulexa", text}}); }

}  // namespace

TEST(Updater, TheSignedVersionIsInstalledAndOnlyForward) {
    Minisign minisign;
    Endpoint ep;
    struct Case {
        std::string name;
        std::string offered;
        std::string comment;
        std::string error;  // empty: installed
    };
    // The offered version comes from the unsigned reply, the comment is covered by the signature,
    // and the second decides. An offer of 9.9.9 with 0.1.0 signed is refused; an offer of 0.8.5
    // with 0.9.0 signed installs as 0.9.0. The pre-release 0.8.0-rc.1 is below the running 0.8.0.
    const std::vector<Case> cases = {
        {"an old package offered as newer", "9.9.9", "version:0.1.0",
         "update refused: the package is version 0.1.0, not newer than the running 0.8.0"},
        {"the running version again", "0.8.1", "timestamp:1 version:0.8.0",
         "update refused: the package is version 0.8.0, not newer than the running 0.8.0"},
        {"an older pre-release", "0.9.0", "version:0.8.0-rc.1",
         "update refused: the package is version 0.8.0-rc.1, not newer than the running 0.8.0"},
        {"no signed version", "0.9.0", "timestamp:1 file:package.tar",
         "update refused: the package's signed comment names no version (\"version:X\")"},
        {"a signed version that is no version", "0.9.0", "version:nine",
         "update refused: the package's signed version is not valid: invalid version nine"},
        {"newer than offered", "0.8.5", "file:package.tar version:0.9.0", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path program = dir.path / "bin" / "tabulexa";
        fs::create_directories(program.parent_path());
        std::ofstream(program) << "old program";
        // Each package contains its comment, so the program found after the install can be matched
        // to its case.
        const std::string pkg = program_package("program " + c.comment);
        {
            std::lock_guard lock(ep.mutex);
            ep.package = pkg;
            ep.declared_length = -1;
        }
        plugins::UpdateInfo info;
        info.version = c.offered;
        info.url = ep.server.base() + "/pkg";
        info.signature = minisign.sign(pkg, c.comment);
        // The key pair made here is a throwaway to fill the configuration. The next line puts the
        // key that minisign signs with in its place.
        auto cfg = ep.config(KeyPair::generate());
        cfg.pubkey = minisign.public_key_setting();
        try {
            auto verified = ok(plugins::download_package(info, cfg, {}, {}, dir.path / "staging"));
            EXPECT_EQ(verified->version(), "0.9.0");
            ok(plugins::install_package(*verified, ok(plugins::install_target_for(program, kId))));
            // A case that expects a refusal has a non-empty error, so arriving here makes it fail.
            EXPECT_TRUE(c.error.empty()) << "installed";
            EXPECT_EQ(slurp(program), "program " + c.comment);
        } catch (const std::runtime_error& e) {
            // An unexpected refusal of the last case fails here too, because its expected error is
            // empty and no message equals that.
            EXPECT_EQ(std::string(e.what()), c.error);
            EXPECT_EQ(slurp(program), "old program");
        }
        // The verified record ended with the try block, so the staging folder has to be empty
        // after an install as well as after a refusal.
        EXPECT_TRUE(fs::is_empty(dir.path / "staging"));
    }
}

TEST(Updater, ASecondUpdateInOneRunReplacesTheProgramAgain) {
    Minisign minisign;
    Endpoint ep;
    TempDir dir;
    const fs::path program = dir.path / "bin" / "tabulexa";
    fs::create_directories(program.parent_path());
    // The file has to be a real executable, since the child process runs it. Called with 60, sleep
    // stays alive long enough for both updates.
    fs::copy_file("/bin/sleep", program);
    // A running program whose file the updates replace, as the application's own is.
    const pid_t running = ::fork();
    if (running == 0) {
        ::execl(program.c_str(), "tabulexa", "60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(running, 0);
    const fs::path exe_link = "/proc/" + std::to_string(running) + "/exe";
    // Until the child has called exec, its link still points to the test program. This waits for
    // the change for up to 100 rounds of 20 ms, about two seconds.
    for (int i = 0; i < 100 && running_program_path_or_empty(exe_link) != program; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

    struct Step {
        std::string running_version, signed_version;
    };
    // The second step runs as 0.9.0, the version that the first one installed, because a package
    // has to be newer than the configured running version.
    for (const Step& step : {Step{"0.8.0", "0.9.0"}, Step{"0.9.0", "0.9.1"}}) {
        SCOPED_TRACE(step.signed_version);
        const std::string pkg = program_package("#!/bin/sh\necho " + step.signed_version + "\n");
        {
            std::lock_guard lock(ep.mutex);
            ep.package = pkg;
        }
        plugins::UpdateInfo info;
        info.version = step.signed_version;
        info.url = ep.server.base() + "/pkg";
        info.signature = minisign.sign(pkg, "version:" + step.signed_version);
        auto cfg = ep.config(KeyPair::generate());
        cfg.pubkey = minisign.public_key_setting();
        cfg.current_version = step.running_version;
        auto verified = ok(plugins::download_package(info, cfg, {}, {}, dir.path / "staging"));
        // Once its file has been replaced, Linux adds " (deleted)" to the target of a running
        // program's link. The lookup still has to return the plain path, or the second update
        // would go to a file of another name.
        const fs::path target = ok(plugins::running_program_path(exe_link));
        EXPECT_EQ(target, program);
        ok(plugins::install_package(*verified, ok(plugins::install_target_for(target, kId))));
        EXPECT_EQ(slurp(program), "#!/bin/sh\necho " + step.signed_version + "\n");
    }
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(program.parent_path())) names.push_back(e.path().filename().string());
    // The folder holds the program alone: no temporary or backup copy, and no second file with a
    // changed name.
    EXPECT_EQ(names, std::vector<std::string>{"tabulexa"});
    ::kill(running, SIGKILL);
    ::waitpid(running, nullptr, 0);
}

TEST(Updater, PaxPathNamesTheEntry) {
    TempDir dir;
    // Unlike in the other install tests, the bin folder is not created here, so the installer has
    // to make it.
    const fs::path program = dir.path / "bin" / "tabulexa";
    // The length counts the whole record: 2 digits, a space, "path=", the 12 characters of the
    // name and the line feed make 21. The path replaces "long/name" for the entry that follows,
    // which would otherwise be refused as an unexpected file.
    ok(plugins::install_package(make_tar({{"pax", "21 path=bin/tabulexa\n", 'x'}, {"long/name", "#!/bin/sh\n"}}),
                             ok(plugins::install_target_for(program, kId))));
    EXPECT_EQ(slurp(program), "#!/bin/sh\n");
}

TEST(Updater, PublicKeyFormsAndTheTestSettingsKey) {
    auto keys = KeyPair::generate();
    const std::string file = keys.public_key_file();
    // The key line without its line feed: 2 bytes of algorithm mark, 8 of key id and 32 of key are
    // 42 bytes, which base64 turns into 56 characters without padding.
    const std::string key_line = file.substr(file.find('\n') + 1, 56);
    // The setting, the plain file and the bare key line have to parse to the same id and key.
    for (const std::string& form : {keys.public_key_setting(), file, key_line}) {
        auto k = ok(plugins::minisign::parse_public_key(form));
        EXPECT_EQ(k.key_id, keys.key_id);
        EXPECT_EQ(k.key, keys.public_key);
    }
    // 152 characters of base64 stand for 112 to 114 bytes. The key line and its line feed take 57
    // of them, the comment line the rest.
    EXPECT_EQ(keys.public_key_setting().size(), 152u);
    EXPECT_FALSE(plugins::minisign::parse_public_key(""));
    // Well-formed base64 is not enough: four characters hold at most three bytes, far short of the
    // 42 of a key line.
    EXPECT_EQ(refusal(plugins::minisign::parse_public_key("RWQ=")), "invalid update public key: not a minisign Ed25519 public key");

    // The test settings carry the public half of the fixture key that signs test packages.
    auto fixture = KeyPair::from_secret_key_file(slurp(fs::path(PLUGINS_FIXTURES) / "test-update.key"));
    // The settings lie four folders above the fixtures, so moving either folder breaks these
    // paths.
    auto settings = json::parse(slurp(fs::path(PLUGINS_FIXTURES) / "../../../../config/settings.test.json"));
    EXPECT_EQ(settings["UPDATE_PUBKEY"], fixture.public_key_setting());
    auto shipped = json::parse(slurp(fs::path(PLUGINS_FIXTURES) / "../../../../config/settings.json"));
    // The secret half of the fixture key lies among the test files, so a program shipped with its
    // public half would accept packages signed by anyone who has them.
    EXPECT_NE(shipped["UPDATE_PUBKEY"], fixture.public_key_setting()) << "the shipped key is not the test key";
    EXPECT_TRUE(plugins::minisign::parse_public_key(shipped["UPDATE_PUBKEY"].get<std::string>()));
}
