/*
 * Checks the store registry against real files: a test opens a StoreRegistry on a temporary
 * directory, changes a store in memory, and compares it with the bytes on disk. Calls that can
 * fail return a tabulexa::Result; ok() unwraps those that must succeed and refusal() turns the
 * others into text, so the exact error wording is under test too. Declare the TempDir before the
 * registry, so that the directory is removed only after the registry is gone. The data directory
 * test works on process-wide environment variables instead.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "plugins/store.hpp"

namespace fs = std::filesystem;
using plugins::Json;
using plugins::KvStore;
using plugins::StoreRegistry;

namespace {

struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp writes the generated name over the X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/plugins-store-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
};

// A missing file reads as an empty string, just like an empty one, so callers that care must check
// existence separately.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces the old content. The temporary stream is closed at the end of the statement, so the
// text can be read back as soon as this returns.
void spit(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// The value of a call that has to succeed.
template <class T>
T ok(tabulexa::Result<T> result) {
    if (!result) throw std::runtime_error("unexpected failure: " + result.error().message);
    return std::move(result).value();
}

// The message of a call that has to fail.
template <class T>
std::string refusal(const tabulexa::Result<T>& result) {
    // An unexpected success becomes the word "accepted", which shows up as a plain mismatch in
    // EXPECT_EQ.
    return result ? std::string("accepted") : result.error().message;
}

// Each path is refused with the store's own text.
void expect_refused(StoreRegistry& registry, const std::vector<std::string>& paths) {
    for (const std::string& bad : paths) {
        SCOPED_TRACE(bad);
        // The message must end with the path exactly as the caller spelled it, not with a resolved
        // form.
        EXPECT_EQ(refusal(registry.load(bad, Json::object())), "store path outside the application data directory: " + bad);
    }
}

}  // namespace

TEST(Store, OneStorePerPathSharedByEveryWindow) {
    TempDir dir;
    StoreRegistry registry(dir.path);
    // "main" loads by relative path, a customer window by the absolute path of the same file.
    auto [rid_main, main_store] = ok(registry.load("store.bin", Json::object()));
    auto [rid_other, other_store] = ok(registry.load((dir.path / "store.bin").string(), Json::object()));
    // Both spellings have to give one id and one object. With two objects for one file, each save
    // would overwrite what the other window had stored.
    EXPECT_EQ(rid_main, rid_other);
    EXPECT_EQ(main_store.get(), other_store.get());
    EXPECT_FALSE(fs::exists(dir.path / "store.bin")) << "loading must not create the file";

    main_store->set("recentCustomers", Json::array({{{"code", 7}}}));
    auto [value, exists] = ok(registry.get(rid_other))->get("recentCustomers");
    EXPECT_TRUE(exists);
    EXPECT_EQ(value, Json::array({{{"code", 7}}}));
    EXPECT_EQ(ok(registry.find("store.bin")), rid_main);
    // Looking up a path that was not loaded succeeds with an empty optional, while get() with an
    // unknown id is an error.
    EXPECT_EQ(ok(registry.find("other.bin")), std::nullopt);
    EXPECT_EQ(refusal(registry.get(rid_main + 100)), "invalid resource id: " + std::to_string(rid_main + 100));
}

TEST(Store, SavedRecordSurvivesARestart) {
    TempDir dir;
    {
        // This registry lives only in the inner block, so the one opened after it can get the
        // values from the file alone.
        StoreRegistry registry(dir.path);
        auto store = ok(registry.load("store.bin", Json::object())).second;
        store->set("recentCustomers", Json::array({1, 2, 3}));
        store->set("nested", {{"a", {{"b", nullptr}}}});
        store->set("gone", true);
        // erase() reports whether the key was there, hence true and then false for the same key.
        EXPECT_TRUE(store->erase("gone"));
        EXPECT_FALSE(store->erase("gone"));
        ASSERT_TRUE(store->save());
    }
    struct stat st {};
    ASSERT_EQ(::stat((dir.path / "store.bin").c_str(), &st), 0);
    // The mask drops the file type bits: a regular file with mode 0100600 gives 0600, readable and
    // writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    StoreRegistry restarted(dir.path);
    auto store = ok(restarted.load("store.bin", Json::object())).second;
    EXPECT_EQ(store->get("recentCustomers").first, Json::array({1, 2, 3}));
    EXPECT_EQ(store->get("nested").first, Json({{"a", {{"b", nullptr}}}}));
    EXPECT_FALSE(store->has("gone"));
    EXPECT_EQ(store->length(), 2u);
    // Keys come back sorted, not in insertion order: "recentCustomers" was set before "nested".
    EXPECT_EQ(store->keys(), (std::vector<std::string>{"nested", "recentCustomers"}));
    EXPECT_EQ(store->entries().size(), 2u);
    EXPECT_EQ(store->values().size(), 2u);
    // After a save the directory may hold nothing but the store file itself.
    for (const auto& entry : fs::directory_iterator(dir.path))
        EXPECT_EQ(entry.path().filename(), "store.bin") << "temporary file left behind";
}

TEST(Store, ResetClearAndReloadFollowDefaultsAndDisk) {
    TempDir dir;
    StoreRegistry registry(dir.path);
    auto store = ok(registry.load("settings.json", {{"theme", "blue"}})).second;
    EXPECT_EQ(store->get("theme").first, "blue");
    store->set("theme", "red");
    // clear() drops the defaults as well, leaving length 0; reset() is what brings "blue" back.
    store->clear();
    EXPECT_EQ(store->length(), 0u);
    store->reset();
    EXPECT_EQ(store->get("theme").first, "blue");
    spit(dir.path / "settings.json", R"({"theme":"green","x":1})");
    // Values on disk win over the defaults given to load(), so "theme" turns from "blue" to
    // "green".
    ASSERT_TRUE(store->reload());
    EXPECT_EQ(store->get("theme").first, "green");
    // The flag tells an absent key from one that holds a stored null, since the value is null in
    // both cases.
    EXPECT_EQ(store->get("missing"), std::make_pair(Json(nullptr), false));
}

// A file that exists but cannot be used must make load() fail, even when it is empty; only a
// missing file counts as a new store. Starting with the defaults instead would let the next save
// wipe out the user's data.
TEST(Store, CorruptFileIsRefusedAndLeftUntouched) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"truncated JSON", R"({"recentCustomers":[1,2)"},
        {"not JSON at all", "\x01\x02 binary"},
        {"JSON but not an object", "[1,2,3]"},
        {"empty file", ""},
    };
    for (const auto& [name, content] : cases) {
        SCOPED_TRACE(name);
        TempDir dir;
        spit(dir.path / "store.bin", content);
        StoreRegistry registry(dir.path);
        const std::string why = refusal(registry.load("store.bin", Json::object()));
        // Only parts of the message are compared, because a more specific reason may follow, as in
        // the nesting test below.
        EXPECT_NE(why.find("is not a valid JSON object"), std::string::npos) << why;
        EXPECT_NE(why.find((dir.path / "store.bin").string()), std::string::npos) << why;
        EXPECT_EQ(slurp(dir.path / "store.bin"), content);
        // A failed load must leave no entry behind; otherwise the load after the repair could be
        // handed a stale store.
        EXPECT_EQ(ok(registry.find("store.bin")), std::nullopt);
        // Repaired on disk: the next load reads it.
        spit(dir.path / "store.bin", R"({"k":1})");
        EXPECT_EQ(ok(registry.load("store.bin", Json::object())).second->get("k").first, 1);
    }
}

TEST(Store, ReloadOfACorruptFileKeepsTheRecordAndASaveReplacesTheFile) {
    TempDir dir;
    StoreRegistry registry(dir.path);
    auto store = ok(registry.load("store.bin", Json::object())).second;
    store->set("keep", "me");
    spit(dir.path / "store.bin", "{oops");
    // A failed reload changes neither side: the broken text stays on disk and the record in memory
    // keeps its values. Only the explicit save afterwards replaces the file.
    EXPECT_FALSE(store->reload());
    EXPECT_EQ(slurp(dir.path / "store.bin"), "{oops");
    EXPECT_EQ(store->get("keep").first, "me");
    ASSERT_TRUE(store->save());
    EXPECT_EQ(Json::parse(slurp(dir.path / "store.bin")), Json({{"keep", "me"}}));
}

TEST(Store, ConcurrentSavesFromTwoWindowsLeaveAValidFile) {
    TempDir dir;
    StoreRegistry registry(dir.path);
    const auto rid = ok(registry.load("store.bin", Json::object())).first;
    std::atomic<bool> bad{false};
    auto window = [&](const std::string& label) {
        auto store = ok(registry.get(rid));
        for (int i = 0; i < 200; ++i) {
            store->set(label, i);
            // The letter changes with each round ('a' for 0, 'b' for 1, 'a' again for 26), and the
            // two blobs push the file past 4000 bytes, so that a mix of two writes or a partial
            // one would be noticed.
            store->set("blob-" + label, std::string(2000, static_cast<char>('a' + i % 26)));
            if (!store->save()) bad = true;
            // Reads while the other thread may be saving, so a save must never expose a
            // half-written file. The last argument makes the parser return a discarded value
            // instead of throwing, as an exception leaving a thread would end the process.
            Json on_disk = Json::parse(slurp(dir.path / "store.bin"), nullptr, false);
            if (on_disk.is_discarded() || !on_disk.is_object()) bad = true;
        }
    };
    std::thread a(window, "main"), b(window, "window-1");
    a.join();
    b.join();
    EXPECT_FALSE(bad);
    Json final_record = Json::parse(slurp(dir.path / "store.bin"));
    // Each thread ends with 199, so the last save must contain both. An older snapshot written
    // over a newer one would show a lower number here.
    EXPECT_EQ(final_record["main"], 199);
    EXPECT_EQ(final_record["window-1"], 199);
}

TEST(Store, PathsOutsideTheDataDirectoryAreRefused) {
    TempDir dir;
    StoreRegistry registry(dir.path);
    // These climb out directly, by an absolute path, or after normalising: "a/../../x" goes one
    // level down and two up. The empty path and "." name the directory itself, which cannot be a
    // store.
    const std::vector<std::string> bad_paths = {"../store.bin", "/etc/passwd", "a/../../x", "", ".",
                                                (dir.path / "..").string() + "/x"};
    expect_refused(registry, bad_paths);
    EXPECT_TRUE(registry.load("sub/dir/store.bin", Json::object()));
    // The file system would cut these at the NUL: a second store of store.bin, or of the folder.
    auto first = ok(registry.load("store.bin", Json::object())).first;
    // The explicit lengths keep the NUL inside the string: 9 characters, the NUL and "x" make 11.
    // Without a length the constructor would stop at the NUL and test plain "store.bin".
    for (const std::string& nul : {std::string("store.bin\0x", 11), std::string("\0", 1), std::string("x\0", 2)}) {
        EXPECT_EQ(refusal(registry.load(nul, Json::object())), "invalid store path: it holds a NUL character");
        EXPECT_EQ(refusal(registry.find(nul)), "invalid store path: it holds a NUL character");
    }
    EXPECT_EQ(ok(registry.find("store.bin")), first);
}

TEST(Store, DataDirectoryFollowsXdg) {
    const char* old_home = std::getenv("HOME");
    // Copied at once, because the pointer from getenv may no longer be valid after setenv or
    // unsetenv.
    const std::string saved_home = old_home ? old_home : "";
    ::setenv("XDG_DATA_HOME", "/tmp/xdg-data", 1);
    EXPECT_EQ(plugins::app_local_data_dir("gr.velquor.tabulexa").value(), fs::path("/tmp/xdg-data/gr.velquor.tabulexa"));
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("HOME", "/home/someone", 1);
    // Without XDG_DATA_HOME the directory falls back to .local/share under HOME; with neither set
    // there is an error, not a relative path.
    EXPECT_EQ(plugins::app_local_data_dir("gr.velquor.tabulexa").value(),
              fs::path("/home/someone/.local/share/gr.velquor.tabulexa"));
    ::unsetenv("HOME");
    auto refused = plugins::app_local_data_dir("gr.velquor.tabulexa");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "cannot resolve the application data directory: HOME is not set");
    ::setenv("HOME", saved_home.c_str(), 1);
}

TEST(Store, PathsThroughSymbolicLinksAreRefused) {
    TempDir dir;
    TempDir outside;
    fs::create_directories(dir.path / "real");
    fs::create_symlink(outside.path, dir.path / "link");                 // a folder outside
    fs::create_symlink(dir.path / "real", dir.path / "inner");           // a folder inside, still a link
    fs::create_symlink(outside.path / "x.bin", dir.path / "file.bin");   // the file itself
    fs::create_symlink(outside.path / "none", dir.path / "dangling");    // a link to nothing
    spit(outside.path / "x.bin", R"({"secret":1})");
    StoreRegistry registry(dir.path);
    // Covers an existing target, a file yet to be created, a link that stays inside, a linked
    // file, a dangling link and the absolute spelling.
    const std::vector<std::string> bad_paths = {"link/x.bin",     "link/new.bin",   "inner/x.bin", "file.bin",
                                                "dangling/x.bin", (dir.path / "link" / "x.bin").string()};
    expect_refused(registry, bad_paths);
    EXPECT_TRUE(registry.load("real/x.bin", Json::object()));

    // A folder that becomes a link after the load: the save writes nothing outside.
    auto store = ok(registry.load("later/x.bin", Json::object())).second;
    store->set("k", 1);
    // This works only because load() did not create the folder "later"; creating the link would
    // throw if the name were taken. The path therefore has to be checked again at save and reload,
    // not just at load.
    fs::create_symlink(outside.path, dir.path / "later");
    const std::string outside_text = "store path outside the application data directory: " + (dir.path / "later/x.bin").string();
    EXPECT_EQ(refusal(store->save()), outside_text);
    EXPECT_EQ(refusal(store->reload()), outside_text);
    // The listing must still show x.bin alone, so not even a temporary file was written through
    // the link.
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(outside.path), fs::directory_iterator()),
              std::vector<fs::path>{outside.path / "x.bin"});
    EXPECT_EQ(slurp(outside.path / "x.bin"), R"({"secret":1})");
}

TEST(Store, TemporaryFilesOfKilledSavesGoWhenTheStoreOpens) {
    TempDir dir;
    // The pid of a process that has ended.
    const pid_t gone = ::fork();
    // _exit ends the child without running the exit handlers or flushing the buffers it inherited
    // from the test program. The wait that follows reaps it, since an unreaped child would still
    // occupy its pid.
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string dead = std::to_string(gone);
    const std::string alive = std::to_string(::getppid());
    // The flag says whether the file must still be there after the load. Only names made of a dot,
    // this store's name, ".tmp-", the pid of an ended process and a number are removed; the last
    // entry lacks the leading dot.
    const std::vector<std::pair<std::string, bool>> files = {
        {".store.bin.tmp-" + dead + "-0", false},
        {".store.bin.tmp-" + dead + "-17", false},
        {".store.bin.tmp-" + alive + "-3", true},      // its writer still runs
        {".other.bin.tmp-" + dead + "-0", true},       // another store's
        {".store.bin.tmp-notes", true},
        {"store.bin.tmp-" + dead + "-0", true},
    };
    for (const auto& [name, kept] : files) spit(dir.path / name, "{}");
    spit(dir.path / "store.bin", R"({"k":2})");
    StoreRegistry registry(dir.path);
    EXPECT_EQ(ok(registry.load("store.bin", Json::object())).second->get("k").first, 2);
    for (const auto& [name, kept] : files) EXPECT_EQ(fs::exists(dir.path / name), kept) << name;
}

TEST(Store, DeeplyNestedFilesAreRefused) {
    // The limit counts the outer object too: 255 arrays plus the object make 256 levels and pass,
    // 256 arrays make 257 and fail. The 200000 case must end in the same error and not in an
    // exhausted stack.
    const std::vector<std::pair<std::size_t, bool>> cases = {{10, true}, {255, true}, {256, false}, {200000, false}};
    for (const auto& [depth, accepted] : cases) {
        SCOPED_TRACE(depth);
        TempDir dir;
        const std::string text = R"({"v":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
        spit(dir.path / "store.bin", text);
        StoreRegistry registry(dir.path);
        if (accepted) {
            auto store = ok(registry.load("store.bin", Json::object())).second;
            EXPECT_EQ(store->get("v").second, true);
            continue;
        }
        EXPECT_EQ(refusal(registry.load("store.bin", Json::object())),
                  "store file " + (dir.path / "store.bin").string() +
                      " is not a valid JSON object: nested deeper than 256 levels");
        EXPECT_EQ(slurp(dir.path / "store.bin"), text);
    }
}
