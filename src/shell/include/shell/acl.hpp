// The permission authority that governs "plugin:" commands.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/ipc.hpp"

namespace shell {

// Scope values matched for one allowed command (e.g. URL patterns of plugin:http|fetch).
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

}  // namespace shell
