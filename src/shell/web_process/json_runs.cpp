#include "json_runs.hpp"

namespace shell::web_process {
namespace {

constexpr auto npos = std::string_view::npos;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool blank(std::string_view text) {
    for (const char c : text) {
        if (!is_space(c)) return false;
    }
    return true;
}

// The closing quote of the string opened at `at`, or npos. A quote after an odd number of
// backslashes is part of the string.
std::size_t string_end(std::string_view text, std::size_t at) {
    for (std::size_t from = at + 1;;) {
        const std::size_t quote = text.find('"', from);
        if (quote == npos) return npos;
        std::size_t slashes = 0;
        while (quote - slashes > at + 1 && text[quote - slashes - 1] == '\\') ++slashes;
        if (slashes % 2 == 0) return quote;
        from = quote + 1;
    }
}

}  // namespace

std::optional<std::vector<Run>> array_runs(std::string_view text, std::size_t run_bytes) {
    std::size_t at = 0;
    while (at < text.size() && is_space(text[at])) ++at;
    if (at == text.size() || text[at] != '[') return std::nullopt;
    std::vector<Run> runs;
    std::size_t begin = at + 1;
    std::size_t depth = 0;
    for (std::size_t i = begin; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            i = string_end(text, i);
            if (i == npos) return std::nullopt;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        } else if (c == ']') {
            runs.push_back({begin, i});
            if (!blank(text.substr(i + 1))) return std::nullopt;
            // A run of white space only stands for an element missing beside a cut.
            if (runs.size() > 1) {
                for (const Run& run : runs) {
                    if (blank(text.substr(run.begin, run.end - run.begin))) return std::nullopt;
                }
            }
            return runs;
        } else if (c == '}') {
            return std::nullopt;
        } else if (c == ',' && depth == 0 && i - begin >= run_bytes) {
            runs.push_back({begin, i});
            begin = i + 1;
        }
    }
    return std::nullopt;
}

}  // namespace shell::web_process
