/*
 * Replaces in place and resumes after the inserted text, so a `to` that contains `from` cannot
 * loop forever.
 */
#include "text/replace.hpp"

namespace tabulexa::text {

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    if (from.empty()) return text;
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace tabulexa::text
