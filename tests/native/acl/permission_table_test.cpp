// The built-in permission table, read through its public lookups.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

#include "lib/permissions/permission_table.hpp"

namespace {

using shell::CallOrigin;

// Pins the built-in permission table from three sides: the manifests that name permissions, the
// command records that grant calls to windows, and the lookups that join a key, a window label and
// an origin into a decision. The fixture's tests share one table built before the first of them
// and read it through a const reference, so their order does not matter. The last tests compile
// label patterns and fill a small table by hand, to reach denials, global scopes and remote pages,
// which the built-in records do not use.
CallOrigin local() { return {CallOrigin::Kind::Local, "tabulexa://localhost/"}; }
// The default address is a page outside the application; tests pass another where the address
// itself matters.
CallOrigin remote(std::string url = "https://www.example.com/") { return {CallOrigin::Kind::Remote, std::move(url)}; }

class PermissionTableTest : public ::testing::Test {
protected:
    // Runs once before the suite's first test, so the table is built a single time and not per
    // test.
    static void SetUpTestSuite() { table_ = tabulexa::permissions::build_permission_table().value(); }
    static std::shared_ptr<shell::PermissionTable> table_;
    const shell::PermissionTable& table() const { return *table_; }
};
// The static member needs this definition outside the class. It is null until SetUpTestSuite has
// run.
std::shared_ptr<shell::PermissionTable> PermissionTableTest::table_;

// Turns a command name into the form used in identifiers: download_and_install becomes
// download-and-install. The argument is a copy, so the caller's name keeps its underscores.
std::string kebab(std::string s) {
    std::replace(s.begin(), s.end(), '_', '-');
    return s;
}

// ---------------------------------------------------------------------------------------
// Manifests

TEST_F(PermissionTableTest, ManifestMapHoldsTheFifteenGroupsInByteWiseOrder) {
    // Collected in the map's own iteration order, so the comparison checks the order as well as
    // the names. A name sorts before its extensions, hence core ahead of core:app.
    std::vector<std::string> names;
    for (const auto& [name, manifest] : table().manifests()) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"core", "core:app", "core:event", "core:image", "core:menu",
                                               "core:path", "core:resources", "core:tray", "core:webview",
                                               "core:window", "http", "os", "process", "store", "updater"}));
}

TEST_F(PermissionTableTest, EachGroupHasTwoPermissionsPerCommandAndItsDefaultSetSize) {
    // The commands figure is half the number of permissions, since a command has an allow and a
    // deny permission. The default set is counted apart, as it may leave commands out.
    struct Case {
        const char* group;
        std::size_t commands, default_entries;
    };
    // For example, core:app has 11 commands, so 22 permissions, but 4 entries in its default set.
    // The core group is the odd one: no commands of its own, and 9 entries that name other groups'
    // sets.
    const Case cases[] = {
        {"core", 0, 9},         {"core:app", 11, 4},   {"core:event", 4, 4},     {"core:image", 5, 5},
        {"core:menu", 22, 22},  {"core:path", 8, 8},   {"core:resources", 1, 1}, {"core:tray", 11, 11},
        {"core:webview", 18, 4}, {"core:window", 74, 26}, {"http", 4, 4},        {"os", 8, 7},
        {"process", 2, 2},      {"store", 14, 14},     {"updater", 4, 4},
    };
    std::size_t core_permissions = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        const shell::PermissionManifest* m = table().manifest(c.group);
        // Stops the whole test, not just this case, because the lines below read through the
        // pointer.
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->permissions.size(), 2 * c.commands);
        ASSERT_TRUE(m->default_set.has_value());
        EXPECT_EQ(m->default_set->identifier, "default");
        EXPECT_EQ(m->default_set->description, "");
        EXPECT_EQ(m->default_set->permissions.size(), c.default_entries);
        EXPECT_TRUE(m->permission_sets.empty());
        EXPECT_FALSE(m->global_scope_schema.has_value());
        // The prefix also takes in core itself, which adds 0. The nine core: groups have 154
        // commands together, which gives the 308 permissions expected below.
        if (std::string_view(c.group).starts_with("core")) core_permissions += m->permissions.size();
    }
    EXPECT_EQ(core_permissions, 308u);
}

TEST_F(PermissionTableTest, EveryPermissionFollowsTheIdentifierRule) {
    for (const auto& [group, manifest] : table().manifests()) {
        // Filled in manifest order, so that comparing the two lists after the loop compares their
        // order too.
        std::vector<std::string> allow_cmds, deny_cmds;
        for (const auto& [key, p] : manifest.permissions) {
            SCOPED_TRACE(group + " " + key);
            EXPECT_EQ(key, p.identifier);
            EXPECT_FALSE(p.description.has_value());
            EXPECT_FALSE(p.scope_allowed || p.scope_denied || p.platforms || p.version);
            // A key must start with allow- or deny-; one with neither prefix fails the assertion
            // in the other branch and ends the test.
            if (key.starts_with("allow-")) {
                // Exactly one command is required before element 0 is read here and below.
                ASSERT_EQ(p.commands_allowed.size(), 1u);
                EXPECT_TRUE(p.commands_denied.empty());
                // Commands keep underscores and identifiers have hyphens, so the command is
                // converted before comparing: get_store gives allow-get-store.
                EXPECT_EQ("allow-" + kebab(p.commands_allowed[0]), key);
                allow_cmds.push_back(p.commands_allowed[0]);
            } else {
                ASSERT_TRUE(key.starts_with("deny-"));
                ASSERT_EQ(p.commands_denied.size(), 1u);
                EXPECT_TRUE(p.commands_allowed.empty());
                EXPECT_EQ("deny-" + kebab(p.commands_denied[0]), key);
                deny_cmds.push_back(p.commands_denied[0]);
            }
        }
        // The allow half precedes the deny half, both in the same byte-wise command order.
        EXPECT_EQ(allow_cmds, deny_cmds) << group;
        // Checking the allow list is enough: the deny list has just been compared with it.
        EXPECT_TRUE(std::is_sorted(allow_cmds.begin(), allow_cmds.end())) << group;
        // Default sets hold allow-permissions of their own group (core: other groups' sets).
        for (const auto& ref : manifest.default_set->permissions) {
            // Entries of core are set references such as core:path:default, not permissions, so
            // they are checked by their form. Entries of another group must resolve within that
            // same group.
            if (group == "core") EXPECT_TRUE(ref.starts_with("core:") && ref.ends_with(":default")) << ref;
            else EXPECT_NE(table().permission(group, ref), nullptr) << group << " " << ref;
            // The lookup above would also find a deny permission, as those are in the manifest
            // too, so the prefix has to be ruled out separately.
            EXPECT_FALSE(ref.starts_with("deny-")) << ref;
        }
    }
}

TEST_F(PermissionTableTest, DefaultSetsKeepTheirOwnOrder) {
    // Returns a copy of the list, a new one at each call. The group must exist, as the manifest
    // pointer is read straight away.
    auto set = [&](const char* group) { return table().manifest(group)->default_set->permissions; };
    // This order is not the map's: core:path comes first here, while core:app is the first of
    // these groups in the manifest map.
    EXPECT_EQ(set("core"), (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                                      "core:webview:default", "core:app:default", "core:image:default",
                                                      "core:resources:default", "core:menu:default",
                                                      "core:tray:default"}));
    EXPECT_EQ(set("core:app"),
              (std::vector<std::string>{"allow-version", "allow-name", "allow-shell-version", "allow-identifier"}));
    EXPECT_EQ(set("updater"), (std::vector<std::string>{"allow-check", "allow-download", "allow-install",
                                                         "allow-download-and-install"}));
    auto store = set("store");
    // Guards the range below, which reads three elements from the start; the rest of the store
    // list is not compared here.
    ASSERT_GE(store.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(store.begin(), store.begin() + 3),
              (std::vector<std::string>{"allow-load", "allow-get-store", "allow-set"}));
    // Kept in a variable because begin and end must come from the same vector, and two calls of
    // the lambda would give two copies.
    auto os = set("os");
    // The permission exists in the os manifest but is left out of the default set, which is why os
    // has 8 commands and 7 default entries.
    EXPECT_EQ(std::count(os.begin(), os.end(), "allow-hostname"), 0);
    EXPECT_EQ(set("core:window").back(), "allow-internal-toggle-maximize");
}

TEST_F(PermissionTableTest, PermissionLookupsNameTheGroupFirst) {
    struct Case {
        const char* group;
        const char* identifier;
        bool found;
    };
    // The same identifier can exist in several groups, as allow-set-icon does in three, so the
    // group decides which one is meant. Some cases are near misses: a real identifier under the
    // wrong group, an unknown group, and a capital letter. They must give null.
    const Case cases[] = {
        {"core:window", "allow-center", true},     {"core:window", "allow-popup", false},
        {"core:menu", "allow-set-icon", true},     {"core:tray", "allow-set-icon", true},
        {"core:window", "allow-set-icon", true},   {"core:resources", "allow-close", true},
        {"core:resources", "deny-close", true},    {"core:window", "allow-close", true},
        {"store", "allow-fetch", false},           {"http", "allow-fetch", true},
        {"os", "allow-hostname", true},            {"os", "allow-version", true},
        {"core:app", "allow-version", true},       {"core", "allow-version", false},
        {"nosuch", "allow-close", false},          {"core:window", "Allow-center", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(table().permission(c.group, c.identifier) != nullptr, c.found) << c.group << " " << c.identifier;
    // One command, close, gives the allow and deny pair.
    EXPECT_EQ(table().manifest("core:resources")->permissions.size(), 2u);
    EXPECT_TRUE(table().manifest("core")->permissions.empty());
}

TEST_F(PermissionTableTest, NamesPrecedeTheirExtensions) {
    auto keys = [&](const char* group) {
        std::vector<std::string> out;
        for (const auto& [k, p] : table().manifest(group)->permissions) out.push_back(k);
        return out;
    };
    // Both names must be present. Without the two end checks a missing second name would count as
    // coming later, and the test would pass on a name that is gone.
    auto before = [](const std::vector<std::string>& v, const char* a, const char* b) {
        auto ia = std::find(v.begin(), v.end(), a), ib = std::find(v.begin(), v.end(), b);
        return ia != v.end() && ib != v.end() && ia < ib;
    };
    EXPECT_TRUE(before(keys("core:tray"), "allow-set-icon", "allow-set-icon-as-template"));
    // Neither name is a prefix of the other here: after "window" one goes on with a hyphen and the
    // other with an s, and the hyphen has the lower byte value.
    EXPECT_TRUE(before(keys("core:menu"), "allow-set-as-window-menu", "allow-set-as-windows-menu-for-nsapp"));
}

// ---------------------------------------------------------------------------------------
// Command permissions

TEST_F(PermissionTableTest, AllowedMapHas138KeysAnd147Records) {
    const auto& commands = table().commands();
    EXPECT_EQ(commands.allowed.size(), 138u);
    // A key can hold more than one record. Nine keys hold two, which accounts for the difference
    // between 138 keys and 147 records.
    std::size_t records = 0;
    std::set<std::string> doubles;
    for (const auto& [key, list] : commands.allowed) {
        records += list.size();
        // Gathers the keys with exactly two records, to be compared by name below; the total alone
        // would not show which keys they are.
        if (list.size() == 2) doubles.insert(key);
        for (const auto& r : list) {
            // No record is tied to a web view or to a remote page, so in this table the window
            // label is what tells one local caller from another.
            EXPECT_TRUE(r.webviews.empty());
            EXPECT_EQ(r.page.kind, shell::PageKind::Kind::Local);
        }
    }
    EXPECT_EQ(records, 147u);
    EXPECT_EQ(doubles, (std::set<std::string>{"plugin:store|clear", "plugin:store|entries", "plugin:store|get",
                                              "plugin:store|load", "plugin:store|save", "plugin:store|set",
                                              "plugin:webview|internal_toggle_devtools",
                                              "plugin:window|internal_toggle_maximize", "plugin:window|is_enabled"}));
    EXPECT_TRUE(commands.denied.empty());
    EXPECT_TRUE(commands.global_scopes.empty());
    EXPECT_FALSE(commands.checks_app_commands);
}

TEST_F(PermissionTableTest, WindowSetsAreStoredInTheirOrder) {
    // Reads the window patterns of the key's first record. A key that is not in the map makes at()
    // throw, which fails the test.
    auto labels = [&](const char* key) {
        std::vector<std::string> out;
        for (const auto& p : table().commands().allowed.at(key).front().windows) out.push_back(p.text());
        return out;
    };
    EXPECT_EQ(labels("plugin:window|close"), (std::vector<std::string>{"knowledge-base-window", "main", "window-1",
                                                                        "window-2", "window-3", "window-4",
                                                                        "window-5"}));
    // The updater is granted to the main window alone; the sweep over all keys further down relies
    // on the same split.
    EXPECT_EQ(labels("plugin:updater|check"), (std::vector<std::string>{"main"}));
}

TEST_F(PermissionTableTest, CommandScopesOneToFourCarryTheHttpAllowList) {
    const auto& commands = table().commands();
    std::vector<std::uint64_t> ids;
    for (const auto& [id, scope] : commands.command_scopes) {
        ids.push_back(id);
        // The loop below indexes both lists with one counter, so their lengths must agree first.
        ASSERT_EQ(scope.allow.size(), tabulexa::permissions::HTTP_ALLOW_LIST.size());
        for (std::size_t i = 0; i < scope.allow.size(); ++i) {
            // A scope entry is an object with the single member url, not a bare string. The index
            // ties it to the same position in the list, so a reordering fails too.
            EXPECT_EQ(scope.allow[i], (shell::ScopeValue{{"url", std::string(tabulexa::permissions::HTTP_ALLOW_LIST[i])}}));
            EXPECT_EQ(scope.allow[i].size(), 1u);
        }
        EXPECT_TRUE(scope.deny.empty());
    }
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 2, 3, 4}));
    // Every carried id is a key of the map and each key is carried by exactly one record.
    std::map<std::uint64_t, std::vector<std::string>> carried;
    // Maps each scope id back to the keys that carry it. The value is a list so that an id carried
    // by two records shows up as two entries and fails the comparison.
    for (const auto& [key, list] : commands.allowed)
        for (const auto& r : list)
            if (r.scope_id) carried[*r.scope_id].push_back(key);
    // The ids follow the byte-wise order of the four http commands, so a command sorted in between
    // would shift the numbers after it.
    EXPECT_EQ(carried, (std::map<std::uint64_t, std::vector<std::string>>{{1, {"plugin:http|fetch"}},
                                                                           {2, {"plugin:http|fetch_cancel"}},
                                                                           {3, {"plugin:http|fetch_read_body"}},
                                                                           {4, {"plugin:http|fetch_send"}}}));
}

TEST_F(PermissionTableTest, HttpAllowListTakesTheInstallationSettings) {
    EXPECT_EQ(tabulexa::permissions::HTTP_ALLOW_LIST[0], "https://*");
    EXPECT_EQ(tabulexa::permissions::HTTP_ALLOW_LIST[1], std::string(TABULEXA_API_BASE) + "/*");
    EXPECT_EQ(tabulexa::permissions::HTTP_ALLOW_LIST[2], "http://localhost:*/*");
    // This entry ends in a plain slash with no star, unlike the others.
    EXPECT_EQ(tabulexa::permissions::HTTP_ALLOW_LIST[3], "https://" + std::string(TABULEXA_SEARCH_SITE_HOST) + "/");
}

// The allowed commands agree with the manifests: the expanded core default set gives 85
// commands, the table adds 5 web-view and 16 window commands; the plugin groups' default sets
// give 31, plus os hostname.
TEST_F(PermissionTableTest, AllowedKeysAgreeWithTheManifests) {
    // Builds the key a call is made with. Manifest groups carry the core: prefix and keys do not,
    // so five characters are cut: core:window and close give plugin:window|close.
    auto key_of = [](std::string group, const std::string& command) {
        if (group.starts_with("core:")) group = group.substr(5);
        return "plugin:" + group + "|" + command;
    };
    std::set<std::string> from_defaults;
    for (const auto& set_ref : table().manifest("core")->default_set->permissions) {
        // Cuts the ":default" ending, so core:path:default leaves the group core:path.
        std::string group = set_ref.substr(0, set_ref.size() - std::string(":default").size());
        for (const auto& ref : table().manifest(group)->default_set->permissions)
            for (const auto& c : table().permission(group, ref)->commands_allowed) from_defaults.insert(key_of(group, c));
    }
    // The sum over the nine sets in core's order: 8 + 4 + 26 + 4 + 4 + 5 + 1 + 22 + 11 = 85. Being
    // a set, it would come out smaller if two groups gave the same key.
    EXPECT_EQ(from_defaults.size(), 85u);
    std::set<std::string> plugin_defaults;
    for (const char* group : {"http", "os", "process", "store", "updater"})
        for (const auto& ref : table().manifest(group)->default_set->permissions)
            for (const auto& c : table().permission(group, ref)->commands_allowed)
                plugin_defaults.insert(key_of(group, c));
    // http 4, os 7, process 2, store 14 and updater 4.
    EXPECT_EQ(plugin_defaults.size(), 31u);

    // Counts, by group, the allowed keys that no default set explains.
    std::map<std::string, int> extra;
    for (const auto& [key, list] : table().commands().allowed) {
        if (from_defaults.count(key) || plugin_defaults.count(key)) continue;
        // 7 is the length of "plugin:". In plugin:os|hostname the bar is at 9, so two characters
        // are taken: os.
        std::string group = key.substr(7, key.find('|') - 7);
        ++extra[group];
        // Each extra key still has its allow-permission in its group's manifest.
        std::string manifest_group = (group == "webview" || group == "window") ? "core:" + group : group;
        EXPECT_NE(table().permission(manifest_group, "allow-" + kebab(key.substr(key.find('|') + 1))), nullptr) << key;
    }
    // These 22 extra keys with the 85 and 31 above make up the 138 keys of the allowed map.
    EXPECT_EQ(extra, (std::map<std::string, int>{{"os", 1}, {"webview", 5}, {"window", 16}}));
}

// ---------------------------------------------------------------------------------------
// The check of one call

TEST_F(PermissionTableTest, LookupDecidesByKeyWindowAndOrigin) {
    struct Case {
        const char* key;
        const char* window;
        bool local;
        bool allowed;
    };
    // The list mixes granted calls with near misses in each part. A label or key must match
    // exactly, so a capital, a trailing space or a core: left in the key is refused. So is
    // plugin:window|center: its permission exists in the manifest, but no record grants it, and a
    // manifest entry alone opens nothing.
    const Case cases[] = {
        {"plugin:updater|check", "main", true, true},
        {"plugin:updater|check", "window-2", true, false},
        {"plugin:updater|download_and_install", "knowledge-base-window", true, false},
        {"plugin:window|unmaximize", "main", true, false},
        {"plugin:window|center", "main", true, false},
        {"plugin:window|center", "window-1", true, false},
        {"plugin:window|close", "window-5", true, true},
        {"plugin:window|close", "window-6", true, false},
        {"plugin:window|close", "", true, false},
        {"plugin:window|close", "Main", true, false},
        {"plugin:Window|close", "main", true, false},
        {"plugin:window|Close", "main", true, false},
        {"plugin:window|close ", "main", true, false},
        {"plugin:nosuch|close", "main", true, false},
        {"plugin:window", "main", true, false},
        {"window|close", "main", true, false},
        {"plugin:core:window|close", "main", true, false},
        {"plugin:http|fetch", "knowledge-base-window", true, true},
        {"plugin:http|fetch", "knowledge-base-window", false, false},
        {"plugin:process|restart", "window-3", true, true},
        {"plugin:process|restart", "main", false, false},
        {"plugin:app|version", "window-4", true, true},
        {"plugin:app|app_hide", "main", true, false},
        {"plugin:webview|print", "main", true, false},
        {"plugin:os|hostname", "window-1", true, true},
        {"set_token", "main", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " / " + c.window + (c.local ? " local" : " remote"));
        auto origin = c.local ? local() : remote();
        // The two lookups report in different forms, and both must reach the same decision for the
        // same call.
        EXPECT_EQ(table().lookup(c.key, c.window, origin).has_value(), c.allowed);
        EXPECT_EQ(table().lookup_access(c.key, c.window, origin).allowed, c.allowed);
    }
}

TEST_F(PermissionTableTest, EveryKeyInEveryWindowFromEitherOrigin) {
    // The last two labels are in no record's window list and stand for windows the table does not
    // know.
    const std::vector<std::string> labels = {"main", "window-1", "window-2", "window-3", "window-4",
                                             "window-5", "knowledge-base-window", "window-6", "settings"};
    std::map<std::string, int> allowed_per_label;
    for (const auto& [key, list] : table().commands().allowed) {
        const bool main_only = key.starts_with("plugin:updater|");
        for (const auto& label : labels) {
            // The main window may call each allowed key. The other known windows may call all but
            // the updater's, and the two unknown labels none.
            const bool listed = label == "main" || (!main_only && label != "window-6" && label != "settings");
            EXPECT_EQ(table().lookup(key, label, local()).has_value(), listed) << key << " " << label;
            // A remote page is refused everything, in a listed window too.
            EXPECT_FALSE(table().lookup(key, label, remote()).has_value()) << key << " " << label;
            // The application's own address does not help a call marked remote: the kind of the
            // origin decides, not its text.
            EXPECT_FALSE(table().lookup(key, label, remote("tabulexa://localhost/")).has_value()) << key;
            // An entry is made only for a granted call, so a label that was refused throughout
            // stays out of the map.
            if (table().lookup(key, label, local())) ++allowed_per_label[label];
        }
    }
    EXPECT_EQ(allowed_per_label["main"], 138);
    // 138 keys less the updater's four.
    EXPECT_EQ(allowed_per_label["window-2"], 134);
    EXPECT_EQ(allowed_per_label["knowledge-base-window"], 134);
    EXPECT_EQ(allowed_per_label.count("window-6"), 0u);
}

TEST_F(PermissionTableTest, AnAllowedCallRunsWithItsRecordsAndScopes) {
    auto fetch = table().lookup("plugin:http|fetch", "main", local());
    ASSERT_TRUE(fetch);
    // Must stop here on a different count, as the next line reads element 0.
    ASSERT_EQ(fetch->records.size(), 1u);
    EXPECT_EQ(fetch->records[0].scope_id, 1u);
    EXPECT_EQ(fetch->command_scope.allow.size(), 4u);
    EXPECT_TRUE(fetch->global_scope.allow.empty() && fetch->global_scope.deny.empty());

    auto send = table().lookup("plugin:http|fetch_send", "window-1", local());
    ASSERT_TRUE(send);
    EXPECT_EQ(send->records.at(0).scope_id, 4u);

    auto save = table().lookup("plugin:store|save", "window-1", local());
    ASSERT_TRUE(save);
    // A key with two matching records returns both of them, not just the first.
    EXPECT_EQ(save->records.size(), 2u);
    for (const auto& r : save->records) EXPECT_FALSE(r.scope_id);
    // Neither record carries a scope id, so there is no scope to hand over. An empty list here
    // goes with an allowed call and does not mean a refusal.
    EXPECT_TRUE(save->command_scope.allow.empty());

    auto access = table().lookup_access("plugin:http|fetch", "window-3", local());
    EXPECT_TRUE(access.allowed);
    // The url members come out as plain strings, in the order of the list.
    EXPECT_EQ(access.allow_scopes,
              std::vector<std::string>(tabulexa::permissions::HTTP_ALLOW_LIST.begin(), tabulexa::permissions::HTTP_ALLOW_LIST.end()));
    EXPECT_TRUE(access.deny_scopes.empty());
    EXPECT_TRUE(table().lookup_access("plugin:window|close", "main", local()).allow_scopes.empty());
}

TEST_F(PermissionTableTest, OnlyPluginNamesAreSubjectToTheTable) {
    EXPECT_TRUE(table().subject_to_table("plugin:window|close"));
    // The prefix is enough: a plugin name the table has never heard of is still subject to it.
    EXPECT_TRUE(table().subject_to_table("plugin:nosuch|x"));
    EXPECT_FALSE(table().subject_to_table("set_token"));
    EXPECT_FALSE(table().subject_to_table("execute_sql_query"));
    EXPECT_EQ(shell::acl_refusal("plugin:updater|check"), "Command plugin:updater|check not allowed by ACL");
}

TEST_F(PermissionTableTest, ConcurrentLookupsAgree) {
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    // Each thread makes 2000 lookups. The loop variable is captured by copy because it changes
    // while the threads run; the counter is shared by reference and therefore atomic.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                // Half of the calls expect a grant and half a refusal. Adding the thread's number
                // makes neighbouring threads ask for opposite labels at the same step.
                const bool main = (i + t) % 2 == 0;
                auto g = table().lookup("plugin:updater|check", main ? "main" : "window-2", local());
                if (g.has_value() != main) ++wrong;
            }
        });
    // All threads must be joined before the counter is read and before the variables they refer to
    // go out of scope.
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

// ---------------------------------------------------------------------------------------
// Label patterns and the table's own mechanics on a small table

TEST(LabelPatternTest, GlobsMatchWholeLabels) {
    struct Case {
        const char* pattern;
        const char* label;
        bool match;
    };
    // A star matches any run, an empty one too, and a question mark exactly one character. Dots,
    // parentheses and brackets are plain characters, not regex syntax: "[ab]" matches the label
    // "[ab]" and not "a". A backslash in the pattern makes the star after it literal.
    const Case cases[] = {
        {"main", "main", true},          {"main", "main2", false},       {"main", "mai", false},
        {"window-*", "window-1", true},  {"window-*", "window-", true},  {"window-*", "main", false},
        {"window-?", "window-12", false}, {"window-?", "window-3", true}, {"*", "", true},
        {"a.b", "axb", false},           {"w\\*", "w*", true},           {"w\\*", "wx", false},
        {"(x)", "(x)", true},            {"[ab]", "a", false},           {"[ab]", "[ab]", true},
    };
    for (const Case& c : cases) EXPECT_EQ(shell::LabelPattern::compile(c.pattern).value().matches(c.label), c.match) << c.pattern << " " << c.label;
    // The pattern ends in a single backslash with nothing left to escape, so compile returns an
    // error instead of a pattern.
    auto dangling = shell::LabelPattern::compile("dangling\\");
    ASSERT_FALSE(dangling);
    EXPECT_EQ(dangling.error().message, "pattern ends in an escape: dangling\\");
    // Over-long texts never reach the regex engine (it recurses per character).
    EXPECT_FALSE(shell::LabelPattern::compile("https://docs.example/*").value().matches("https://docs.example/" + std::string(1 << 20, 'x')));
    // The same pattern matches a label of 21 + 1000 characters, so the refusal above comes from
    // the length, not from the text.
    EXPECT_TRUE(shell::LabelPattern::compile("https://docs.example/*").value().matches("https://docs.example/" + std::string(1000, 'x')));
}

TEST(PermissionTableMechanicsTest, DeniedKeysAndGlobalScopesApply) {
    shell::CommandPermissions cp;
    // Its page kind is left at the default, which serves local calls, as the lookups below show.
    shell::AllowedCommand any;
    any.windows.push_back(shell::LabelPattern::compile("*").value());
    any.scope_id = 7;
    cp.allowed["plugin:http|fetch"] = {any};
    cp.allowed["plugin:window|close"] = {any};
    // The key is now both allowed and denied for the same windows, and the denial must win.
    cp.denied["plugin:window|close"] = {any};
    // The allow entry is given as plain text and the deny entry as an object with a url; both come
    // out of lookup_access as plain strings.
    cp.command_scopes[7] = {{"https://a.example/*"}, {shell::ScopeValue{{"url", "https://a.example/x"}}}};
    // Global scopes are filed under the plugin's name, not under a full command key, so they apply
    // beside the command's own scope.
    cp.global_scopes["http"] = {{"https://g.example/*"}, {}};
    shell::AllowedCommand remote_page;
    remote_page.windows.push_back(shell::LabelPattern::compile("kb").value());
    remote_page.page = {shell::PageKind::Kind::Remote, "https://docs.example/*"};
    cp.allowed["plugin:app|version"] = {remote_page};
    // The table takes the permissions over by move, so they have to be filled in completely before
    // this line.
    shell::PermissionTable t({}, std::move(cp));

    EXPECT_FALSE(t.lookup("plugin:window|close", "any", local()));
    auto access = t.lookup_access("plugin:http|fetch", "w", local());
    EXPECT_TRUE(access.allowed);
    // The command's own scope comes first, then the plugin's global one.
    EXPECT_EQ(access.allow_scopes, (std::vector<std::string>{"https://a.example/*", "https://g.example/*"}));
    EXPECT_EQ(access.deny_scopes, (std::vector<std::string>{"https://a.example/x"}));
    EXPECT_TRUE(t.lookup("plugin:app|version", "kb", remote("https://docs.example/page")));
    EXPECT_FALSE(t.lookup("plugin:app|version", "kb", remote("https://evil.example/")));
    // A record for remote pages does not cover local ones: the label matches, but the kind of
    // origin does not.
    EXPECT_FALSE(t.lookup("plugin:app|version", "kb", local()));
}

}  // namespace
