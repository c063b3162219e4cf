/*
 * Adds a host check to the shell's URL parser: text that parses but has no host is refused too.
 */
#include "lib/context/parsing.hpp"

namespace tabulexa::context {

Result<Url> parse_url_with_host(std::string_view text) {
    std::optional<Url> url = shell::parse_url(text);
    if (!url) return fail("invalid URL: " + std::string(text));
    if (url->hostname().empty()) return fail("URL has no host: " + std::string(text));
    return std::move(*url);
}

}  // namespace tabulexa::context
