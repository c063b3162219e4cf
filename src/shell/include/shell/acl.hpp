// The permission authority that governs "plugin:" commands, and the permission table
// that implements it: the manifest catalogue of every command group plus the resolved
// command permissions by window, with their command scopes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "result/result.hpp"
#include "shell/ipc.hpp"

namespace shell {

// Scope values matched for one allowed command (e.g. URL patterns of plugin:http|fetch).
// `allow_scopes` / `deny_scopes` join the command scopes of the matching records (record
// order) and then the global scope of the command's group. Each entry is given as its
// pattern text: a text entry as it stands, a map entry by its "url" member; any other
// entry as its JSON text.
struct ResolvedAccess {
    bool allowed = false;
    std::vector<std::string> allow_scopes;  // raw scope values, e.g. URL pattern strings
    std::vector<std::string> deny_scopes;
};

class PermissionAuthority {
public:
    virtual ~PermissionAuthority() = default;
    // `key` is the command key as sent ("plugin:window|close"); the check uses the calling
    // window's label and the call's origin. Thread-safe.
    virtual ResolvedAccess lookup_access(std::string_view key, std::string_view window_label,
                                         const CallOrigin& origin) const = 0;
};

// ---------------------------------------------------------------------------------------
// Manifests: the catalogue of a command group's permissions.

// One scope entry: null, boolean, number, text, list or map (keys ascending).
using ScopeValue = nlohmann::json;

struct Permission {
    std::string identifier;                  // "allow-close", "deny-close"
    std::optional<std::string> description;  // none in this program
    std::vector<std::string> commands_allowed;
    std::vector<std::string> commands_denied;
    std::optional<std::vector<ScopeValue>> scope_allowed;
    std::optional<std::vector<ScopeValue>> scope_denied;
    std::optional<std::vector<std::string>> platforms;
    std::optional<std::uint64_t> version;  // never 0 when present
};

struct PermissionSet {
    std::string identifier;   // "default"
    std::string description;  // present; empty in this program
    std::vector<std::string> permissions;  // references, in the set's own order
};

struct PermissionManifest {
    std::optional<PermissionSet> default_set;
    std::map<std::string, Permission> permissions;         // by identifier, byte-wise order
    std::map<std::string, PermissionSet> permission_sets;  // by identifier
    std::optional<nlohmann::json> global_scope_schema;
};

// Group name ("core", "core:window", "http", ...) -> manifest, byte-wise order.
using ManifestMap = std::map<std::string, PermissionManifest>;

// ---------------------------------------------------------------------------------------
// Resolved command permissions.

// A glob over labels: "*" matches any run of characters, "?" one character, "\" escapes
// the next one; the whole label must fit. Compiled once.
class LabelPattern {
public:
    // The error names a text that does not compile (a dangling escape).
    static tabulexa::Result<LabelPattern> compile(std::string text);
    const std::string& text() const { return text_; }
    bool matches(std::string_view label) const;

private:
    explicit LabelPattern(std::string text) : text_(std::move(text)) {}

    std::string text_;
    std::optional<std::string> literal_;  // set when the pattern has no wildcard
    std::regex compiled_;
};

struct ScopeLists {
    std::vector<ScopeValue> allow;
    std::vector<ScopeValue> deny;
};

struct PageKind {
    enum class Kind { Local, Remote };
    Kind kind = Kind::Local;
    std::string url_pattern;  // remote pages only: the URL pattern the page must fit

    static PageKind local() { return {}; }
};

struct AllowedCommand {
    std::optional<std::uint64_t> scope_id;
    std::vector<LabelPattern> windows;
    std::vector<LabelPattern> webviews;
    PageKind page;
};

struct CommandPermissions {
    std::map<std::string, std::vector<AllowedCommand>> allowed;  // command key -> records
    std::map<std::string, std::vector<AllowedCommand>> denied;
    std::map<std::uint64_t, ScopeLists> command_scopes;
    std::map<std::string, ScopeLists> global_scopes;  // by group name as a call names it ("http")
    bool checks_app_commands = false;
};

// What one lookup kept for a call: the matching records (copies, in list order) and the
// scopes that apply to it.
struct AccessGrant {
    std::vector<AllowedCommand> records;
    ScopeLists command_scope;  // the records' command scopes appended in record order
    ScopeLists global_scope;   // the group's global scope, or empty lists
};

// The shell's permission authority. Built once from constants; read under one mutex.
class PermissionTable final : public PermissionAuthority {
public:
    PermissionTable(ManifestMap manifests, CommandPermissions commands);

    // The records that allow `key` for this window and origin, or nothing. `webview_label`
    // defaults to the window's label (one web view per window).
    std::optional<AccessGrant> lookup(std::string_view key, std::string_view window_label,
                                      const CallOrigin& origin,
                                      std::optional<std::string_view> webview_label = std::nullopt) const;

    ResolvedAccess lookup_access(std::string_view key, std::string_view window_label,
                                 const CallOrigin& origin) const override;

    // True when a call of `key` must pass the check ("plugin:" names, or every name when
    // the table checks the application's own commands too).
    bool subject_to_table(std::string_view key) const;

    // Read-only views; never changed after construction.
    const ManifestMap& manifests() const { return manifests_; }
    const CommandPermissions& commands() const { return commands_; }

    const PermissionManifest* manifest(std::string_view group) const;
    const Permission* permission(std::string_view group, std::string_view identifier) const;

private:
    ManifestMap manifests_;
    CommandPermissions commands_;
    mutable std::mutex mutex_;
};

// The text a refused call is rejected with.
std::string acl_refusal(std::string_view command);

// The pattern text of one scope entry (see ResolvedAccess).
std::string scope_entry_text(const ScopeValue& entry);

}  // namespace shell
