// The program's built-in permission table: the manifests of the fifteen command groups,
// the command permissions by window and the HTTP client's command scopes.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/acl.hpp"

namespace tabulexa::permissions {

// The manifest map: the ten core groups, then http, os, process, store, updater.
shell::ManifestMap build_manifests();

// The HTTP client's allow list, in order: any https URL, the web service (API_BASE + "/*"),
// localhost over plain http on any port, the root of the web-search site.
extern const std::array<std::string_view, 4> HTTP_ALLOW_LIST;

// The allowed map (138 keys, 147 records), empty denied map, command scopes 1 to 4,
// empty global scopes, application commands unchecked. An error names a window pattern that
// does not compile.
tabulexa::Result<shell::CommandPermissions> build_command_permissions();


// Builds the manifests, then the command permissions, then the authority from the two.
tabulexa::Result<std::shared_ptr<shell::PermissionTable>> build_permission_table();

}  // namespace tabulexa::permissions
