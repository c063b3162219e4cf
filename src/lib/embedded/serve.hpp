// Answers one request of the application's own origin from the embedded files.
#pragma once

#include <string>
#include <string_view>

#include "lib/embedded/embedded_files.hpp"
#include "shell/context.hpp"

namespace tabulexa::embedded {

// The requested path of a URL or path: query and fragment cut, origin dropped, one trailing
// "/" dropped, percent-decoded (UTF-8 repaired), "index.html" when empty, one leading "/" dropped.
std::string requested_path(std::string_view url);

// The table key of a path: "/" + its components joined by "/"; "/" and "\" separate, empty
// and "." components are dropped, ".." is kept as it stands.
std::string table_key(std::string_view path);

// The whole answer: the four lookups (path, path + ".html", path + "/index.html",
// "index.html"), UTF-8 repair of pages, the content type chosen from the requested path.
shell::AssetResponse serve(const AssetSource& files, std::string_view url);

}  // namespace tabulexa::embedded
