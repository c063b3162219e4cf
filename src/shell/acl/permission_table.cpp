/*
 * Decides whether a command key may run for a given page, window and web view, and gathers the
 * scopes that come with the grant. Label and URL globs are compiled into LabelPattern values,
 * which page and label checks then match. PermissionTable::lookup does the deciding under the
 * table's mutex: denial first, then the allowed records, then scopes. lookup_access reduces that
 * result to a flag and two lists of texts. The remaining functions read manifests and format
 * texts.
 */
#include <utility>

#include "shell/acl.hpp"

namespace shell {

namespace {

// Glob text -> ECMAScript regular expression; an error on a dangling escape.
tabulexa::Result<std::string> glob_to_regex(const std::string& glob) {
    // The glob main-* becomes main-.* here, while a.b becomes a\.b so that the dot matches only
    // itself.
    std::string out;
    for (std::size_t i = 0; i < glob.size(); ++i) {
        char c = glob[i];
        switch (c) {
            case '*': out += ".*"; break;
            case '?': out += "."; break;
            // The escaped character takes the default path, so \* ends up as a literal star. The
            // end check must come before ++i, which would otherwise step past the text.
            case '\\':
                if (i + 1 == glob.size()) return tabulexa::fail("pattern ends in an escape: " + glob);
                c = glob[++i];
                [[fallthrough]];
            default:
                if (std::string_view("^$.|?*+()[]{}\\/").find(c) != std::string_view::npos) out += '\\';
                out += c;
        }
    }
    return out;
}

// The backslash counts too: a text with an escape but no star still needs translating, or the
// backslash would be compared literally.
bool has_wildcard(const std::string& text) {
    return text.find_first_of("*?\\") != std::string::npos;
}

// A local record never covers a remote page, nor a remote record a local one.
bool page_matches(const PageKind& page, const CallOrigin& origin) {
    if (page.kind == PageKind::Kind::Local) return origin.is_local();
    // Remote grants name their pages with a label-style glob over the URL.
    if (origin.is_local()) return false;
    // Compiled at each call; a URL pattern that fails to compile matches nothing, so the record
    // grants nothing.
    auto pattern = LabelPattern::compile(page.url_pattern);
    return pattern && pattern->matches(origin.url);
}

bool any_match(const std::vector<LabelPattern>& patterns, std::string_view label) {
    for (const auto& p : patterns)
        if (p.matches(label)) return true;
    return false;
}

// "plugin:http|fetch" -> "http"
std::string_view group_of(std::string_view key) {
    // The result is a view into the caller's key and must not outlive it. A key without a bar
    // yields an empty group.
    constexpr std::string_view prefix = "plugin:";
    if (key.substr(0, prefix.size()) == prefix) key.remove_prefix(prefix.size());
    auto bar = key.find('|');
    return bar == std::string_view::npos ? std::string_view{} : key.substr(0, bar);
}

}  // namespace

tabulexa::Result<LabelPattern> LabelPattern::compile(std::string text) {
    LabelPattern pattern(std::move(text));
    // Plain labels skip the regular expression: literal_ is set and matches() compares it
    // directly. When literal_ stays empty, compiled_ must be set before the pattern is handed out.
    if (!has_wildcard(pattern.text_)) {
        pattern.literal_ = pattern.text_;
        return pattern;
    }
    auto expression = glob_to_regex(pattern.text_);
    if (!expression) return expression.error();
    // The regular-expression library throws on what it cannot compile.
    try {
        pattern.compiled_ = std::regex(*expression, std::regex::ECMAScript);
    } catch (const std::regex_error& e) {
        return tabulexa::fail("invalid label pattern " + pattern.text_ + ": " + e.what());
    }
    return pattern;
}

bool LabelPattern::matches(std::string_view label) const {
    if (literal_) return *literal_ == label;
    // The regular-expression engine recurses per character; over-long texts never match.
    if (label.size() > 4096) return false;
    // regex_match needs the whole label to fit, so main-* accepts main-2 but not my-main-2.
    return std::regex_match(label.begin(), label.end(), compiled_);
}

PermissionTable::PermissionTable(ManifestMap manifests, CommandPermissions commands)
    : manifests_(std::move(manifests)), commands_(std::move(commands)) {}

std::optional<AccessGrant> PermissionTable::lookup(std::string_view key, std::string_view window_label,
                                                   const CallOrigin& origin,
                                                   std::optional<std::string_view> webview_label) const {
    const std::string_view webview = webview_label.value_or(window_label);
    std::lock_guard lock(mutex_);
    // Denial looks at the key alone, before page or window, so it overrides every allowed record
    // for that key.
    if (commands_.denied.find(std::string(key)) != commands_.denied.end()) return std::nullopt;
    auto it = commands_.allowed.find(std::string(key));
    if (it == commands_.allowed.end()) return std::nullopt;

    AccessGrant grant;
    // A record counts when its page fits and either its web view patterns or its window patterns
    // fit. Matching records add up: the loop does not stop at the first, and each one contributes
    // its scope.
    for (const AllowedCommand& record : it->second) {
        if (!page_matches(record.page, origin)) continue;
        if (!any_match(record.webviews, webview) && !any_match(record.windows, window_label)) continue;
        // Copied rather than referenced, because the grant is used after the lock is released.
        grant.records.push_back(record);
        if (record.scope_id) {
            auto scope = commands_.command_scopes.find(*record.scope_id);
            if (scope != commands_.command_scopes.end()) {
                grant.command_scope.allow.insert(grant.command_scope.allow.end(), scope->second.allow.begin(),
                                                 scope->second.allow.end());
                grant.command_scope.deny.insert(grant.command_scope.deny.end(), scope->second.deny.begin(),
                                                scope->second.deny.end());
            }
        }
    }
    // An allowed key with no fitting record is refused just like an unknown key. Global scopes are
    // attached only after this check, so they cannot grant access by themselves.
    if (grant.records.empty()) return std::nullopt;
    auto global = commands_.global_scopes.find(std::string(group_of(key)));
    if (global != commands_.global_scopes.end()) grant.global_scope = global->second;
    return grant;
}

ResolvedAccess PermissionTable::lookup_access(std::string_view key, std::string_view window_label,
                                              const CallOrigin& origin) const {
    ResolvedAccess access;
    auto grant = lookup(key, window_label, origin);
    if (!grant) return access;
    access.allowed = true;
    // Entries from the command's own scope come before the global ones, in both the allow and the
    // deny list.
    for (const auto* list : {&grant->command_scope.allow, &grant->global_scope.allow})
        for (const auto& entry : *list) access.allow_scopes.push_back(scope_entry_text(entry));
    for (const auto* list : {&grant->command_scope.deny, &grant->global_scope.deny})
        for (const auto& entry : *list) access.deny_scopes.push_back(scope_entry_text(entry));
    return access;
}

bool PermissionTable::subject_to_table(std::string_view key) const {
    // Plugin keys are always subject to the table; other keys only when checks_app_commands is
    // set. substr(0, 7) accepts shorter keys.
    return key.substr(0, 7) == "plugin:" || commands_.checks_app_commands;
}

const PermissionManifest* PermissionTable::manifest(std::string_view group) const {
    auto it = manifests_.find(std::string(group));
    return it == manifests_.end() ? nullptr : &it->second;
}

// Null means either an unknown group or an unknown identifier. The pointer refers to an entry
// inside the table's manifests, so it must not outlive the table.
const Permission* PermissionTable::permission(std::string_view group, std::string_view identifier) const {
    const PermissionManifest* m = manifest(group);
    if (!m) return nullptr;
    auto it = m->permissions.find(std::string(identifier));
    return it == m->permissions.end() ? nullptr : &it->second;
}

std::string acl_refusal(std::string_view command) {
    return "Command " + std::string(command) + " not allowed by ACL";
}

// A string is returned without quotes, and an object with a string url is reduced to that url.
// Anything else becomes JSON text, so {"path":"a"} stays {"path":"a"}.
std::string scope_entry_text(const ScopeValue& entry) {
    if (entry.is_string()) return entry.get<std::string>();
    if (entry.is_object()) {
        auto url = entry.find("url");
        if (url != entry.end() && url->is_string()) return url->get<std::string>();
    }
    return entry.dump();
}

}  // namespace shell
