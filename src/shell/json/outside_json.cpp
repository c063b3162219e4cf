/*
 * Measures bracket nesting in one loop without recursion, and lets the parser see a text only when
 * its depth is within the cap. Both kinds of refusal come back as error results.
 */
#include "shell/outside_json.hpp"

namespace shell {

// For [{"a":"]"}] the depth goes 1, 2, the quoted bracket is skipped, and the answer is 2.
// Brackets are not matched by kind; malformed text is left for the parser to refuse.
std::size_t json_nesting_depth(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // Without this skip, an escaped quote would end the string early and brackets in the
            // rest of it would be counted.
            if (c == '\\') ++i;  // the escaped character never ends the string
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > deepest) {
                deepest = depth;
                // With limit 256, the 257th open level returns 257, which is enough for the
                // caller's comparison.
                if (deepest > limit) return limit + 1;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            // A stray closing bracket at depth 0 is ignored, since the unsigned counter would wrap
            // round to a huge value.
            --depth;
        }
    }
    return deepest;
}

tabulexa::Result<nlohmann::json> parse_outside_json(std::string_view text) {
    if (json_nesting_depth(text) > kMaxJsonDepth)
        return tabulexa::fail("nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    // The parser throws; its refusal becomes the error here.
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        return tabulexa::fail(e.what());
    }
}

}  // namespace shell
