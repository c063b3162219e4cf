#include "lib/context/parsing.hpp"

namespace tabulexa::context {

Parsed<Url> parse_url_with_host(std::string_view text) {
    std::optional<Url> url = shell::parse_url(text);
    if (!url) return {std::nullopt, "invalid URL: " + std::string(text)};
    if (url->hostname().empty()) return {std::nullopt, "URL has no host: " + std::string(text)};
    return {std::move(url), {}};
}

}  // namespace tabulexa::context
