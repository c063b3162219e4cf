/*
 * Parses a Range header into inclusive first and last offsets, clamped to the body. Malformed or
 * multiple ranges give nothing, while a well-formed range outside the body gives an unsatisfiable
 * result.
 */
#include "byte_range.hpp"

#include <charconv>
#include <limits>

#include "text/trim.hpp"

namespace shell::core {

using tabulexa::text::kHttpSpace;
using tabulexa::text::trim;

namespace {

std::optional<std::size_t> number(std::string_view s) {
    if (s.empty()) return std::nullopt;
    std::size_t value = 0;
    auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    // A number too large for size_t counts as the largest value, so an enormous end is clamped to
    // the body instead of being malformed.
    if (error == std::errc::result_out_of_range) return std::numeric_limits<std::size_t>::max();
    if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<ByteRange> requested_range(std::string_view header, std::size_t size) {
    header = trim(header, kHttpSpace);
    constexpr std::string_view kUnit = "bytes=";
    if (header.size() < kUnit.size()) return std::nullopt;
    for (std::size_t i = 0; i < kUnit.size(); ++i)
        if ((header[i] | 0x20) != kUnit[i] && header[i] != kUnit[i]) return std::nullopt;
    std::string_view spec = trim(header.substr(kUnit.size()), kHttpSpace);
    if (spec.find(',') != std::string_view::npos) return std::nullopt;  // several ranges: the whole body
    const std::size_t dash = spec.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::string_view from = trim(spec.substr(0, dash), kHttpSpace);
    const std::string_view to = trim(spec.substr(dash + 1), kHttpSpace);
    ByteRange range;
    if (from.empty()) {  // the last N bytes
        auto n = number(to);
        if (!n) return std::nullopt;
        if (*n == 0 || size == 0) return ByteRange{false, 0, 0};
        // With size 1000, "-200" gives 800 to 999 and "-5000" gives the whole body.
        range.first = *n >= size ? 0 : size - *n;
        range.last = size - 1;
        return range;
    }
    auto first = number(from);
    if (!first) return std::nullopt;
    std::optional<std::size_t> last;
    if (!to.empty()) {
        last = number(to);
        if (!last || *last < *first) return std::nullopt;
    }
    // Also covers an empty body, so size - 1 below cannot wrap around.
    if (*first >= size) return ByteRange{false, 0, 0};
    range.first = *first;
    // With size 1000, "900-" and "900-5000" both end at 999.
    range.last = last && *last < size ? *last : size - 1;
    return range;
}

}  // namespace shell::core
