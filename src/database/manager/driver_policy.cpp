/*
 * Decides whether a connection string may be stored or used to connect, refusing forbidden keys
 * and drivers outside the installation's list. check() does the work for both entry points: it
 * splits the text into pairs in two ways, because readers can differ over braces and ';', and an
 * unacceptable pair in either reading refuses the whole text. Keys are compared without regard to
 * ASCII case, driver names exactly.
 */
#include "database/manager/driver_policy.hpp"

#include <algorithm>
#include <cstdio>

#include "text/trim.hpp"

#ifndef TABULEXA_ODBC_DRIVERS
#error "TABULEXA_ODBC_DRIVERS (the setting ODBC_DRIVERS, names joined by |) is not defined"
#endif

namespace tabulexa::db {

namespace {

// key points into the checked text, so a Pair must not outlive it; value is a copy because
// undoubling braces builds new text.
struct Pair {
    std::string_view key;
    std::string value;
};

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

using tabulexa::text::trim;

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The pairs as the driver manager reads them: blanks and ';' before a key are skipped, the key
// runs to the first '=', a value in braces runs to the first '}' that is not doubled.
std::vector<Pair> driver_manager_pairs(std::string_view text) {
    std::vector<Pair> pairs;
    std::size_t pos = 0;
    for (;;) {
        while (pos < text.size() && (space(text[pos]) || text[pos] == ';')) ++pos;
        if (pos >= text.size()) break;
        // The search does not stop at ';', so "a;b=c" yields the key "a;b" here, while
        // plain_pairs() yields "b".
        const std::size_t eq = text.find('=', pos);
        if (eq == std::string_view::npos) break;
        Pair pair{text.substr(pos, eq - pos), {}};
        pos = eq + 1;
        if (pos < text.size() && text[pos] == '{') {
            ++pos;
            // A doubled brace adds one '}' to the value: {a}}b} gives a}b. Without a closing brace
            // the value runs to the end of the text and the pair is still kept.
            while (pos < text.size() && (text[pos] != '}' || (pos + 1 < text.size() && text[pos + 1] == '}'))) {
                if (text[pos] == '}') ++pos;
                pair.value += text[pos++];
            }
            if (pos < text.size()) ++pos;  // the closing brace
        } else {
            const std::size_t end = std::min(text.find(';', pos), text.size());
            pair.value = std::string(text.substr(pos, end - pos));
            pos = end;
        }
        pairs.push_back(std::move(pair));
    }
    return pairs;
}

// The pairs as a reader that knows no braces sees them: every ';' ends a pair. A value in
// braces loses them. Checked as well, so that no reading of the text names another library.
std::vector<Pair> plain_pairs(std::string_view text) {
    std::vector<Pair> pairs;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        // PWD={x;DSN=y} is a single pair to driver_manager_pairs(), but here it splits in two and
        // the second has the key DSN, so check() refuses the text.
        const std::size_t end = std::min(text.find(';', pos), text.size());
        const std::string_view piece = text.substr(pos, end - pos);
        if (const std::size_t eq = piece.find('='); eq != std::string_view::npos) {
            std::string_view value = trim(piece.substr(eq + 1));
            if (value.size() >= 2 && value.front() == '{' && value.back() == '}') value = value.substr(1, value.size() - 2);
            pairs.push_back({piece.substr(0, eq), std::string(value)});
        }
        pos = end + 1;
    }
    return pairs;
}

tabulexa::Outcome check(std::string_view text, const std::vector<std::string>& accepted, bool need_driver) {
    // Code working on C strings would stop at the NUL and see a shorter text than the one checked
    // here.
    if (text.find('\0') != std::string_view::npos) return fail("the connection string holds a NUL character");
    static constexpr std::string_view kForbidden[] = {"dsn", "filedsn", "savefile", "dmenvattr", "dmconnattr", "dmstmtattr"};
    bool named_driver = false;
    for (const auto& pairs : {driver_manager_pairs(text), plain_pairs(text)}) {
        for (const Pair& pair : pairs) {
            const std::string key = lower(trim(pair.key));
            if (std::find(std::begin(kForbidden), std::end(kForbidden), key) != std::end(kForbidden))
                return fail("the connection string names the key " + std::string(trim(pair.key)) + ", which is not accepted");
            if (key != "driver") continue;
            if (trim(pair.value).empty()) {
                if (need_driver) return fail("the connection string names no driver");
                continue;
            }
            // Each driver pair is tested, so repeating the key cannot bring in an unlisted name.
            // Blanks that the first reading keeps around an unbraced name count as part of it.
            if (std::find(accepted.begin(), accepted.end(), pair.value) == accepted.end())
                return fail("the driver \"" + pair.value.substr(0, 200) + "\" is not one this installation accepts");
            named_driver = true;
        }
    }
    if (need_driver && !named_driver) return fail("the connection string names no driver");
    return Unit{};
}

}  // namespace

const std::vector<std::string>& accepted_odbc_drivers() {
    // Built once, on first use. Empty names are dropped, so "A||B" gives A and B.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        std::string_view all = TABULEXA_ODBC_DRIVERS;
        for (std::size_t pos = 0; pos <= all.size();) {
            const std::size_t bar = std::min(all.find('|', pos), all.size());
            if (bar > pos) out.emplace_back(all.substr(pos, bar - pos));
            pos = bar + 1;
        }
        return out;
    }();
    return names;
}

// Text that names no driver, or gives the key a blank value, passes here; a driver that is named
// must still be on the list.
Outcome check_storable(std::string_view text, const std::vector<std::string>& accepted) {
    return check(text, accepted, false);
}

Outcome check_connectable(std::string_view text, const std::vector<std::string>& accepted) {
    return check(text, accepted, true);
}

void log_connection_refusal(std::string_view reason) {
    // A string_view need not end in NUL, so its length is passed as the precision.
    std::fprintf(stderr, "tabulexa: connection string refused: %.*s\n", static_cast<int>(reason.size()), reason.data());
}

}  // namespace tabulexa::db
