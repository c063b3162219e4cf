/*
 * Checks how a page's downloads and links are handled: which file name a suggested one turns into,
 * which path it gets when that name is taken, and whether a link stays in the view, goes to the
 * desktop or is refused. The name and link tests are tables of inputs and wanted results, with no
 * files involved. The path test works in a temporary directory and depends on the order of its
 * calls. The tests share no state.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "plugins/downloads.hpp"

namespace fs = std::filesystem;

// Checks the shape of the bytes, a lead byte followed by the right number of continuation bytes.
// Overlong forms and surrogates pass, but a character cut in half does not, which is what the name
// test needs.
bool valid_utf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the length: 0xCE, which starts many Greek letters, shifted right by
        // 5 is 6, so two bytes. A stray continuation byte such as 0x91 fits no pattern and gives
        // 0.
        const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

TEST(Downloads, SuggestedNamesAreMadeSafe) {
    const std::string company = "ΚΑΠΑ ΕΜΠΟΡΙΚΗ Α.Ε.";
    std::string long_company;  // Greek letters (two bytes each) with "." and spaces, over 200 bytes
    while (long_company.size() < 260) long_company += "ΑΛΦΑ ΒΗΤΑ ";
    // The loop stops at 270 bytes, 15 rounds of 18, and this adds 9 more, with dots that must not
    // be taken for the start of the extension.
    long_company += "Ε.Π.Ε.";
    // The limit is 200 bytes: 196 letters plus ".pdf", or 189 plus the 11 of "-report.pdf".
    // Separators are dropped without cutting the path to its last part, leading dots go, inner
    // dots stay, and a name with nothing left becomes "download".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Αναφορά ΚΑΠΑ ΑΕ 2026.pdf", "Αναφορά ΚΑΠΑ ΑΕ 2026.pdf"},
        {company + "-report.pdf", company + "-report.pdf"},
        {"EBIDTA-" + company + ".png", "EBIDTA-" + company + ".png"},
        {"pnl-ΔΕΛΤΑ Ο.Ε.-2024-2025.csv", "pnl-ΔΕΛΤΑ Ο.Ε.-2024-2025.csv"},
        {"../../.bashrc", "bashrc"},
        {"/etc/passwd", "etcpasswd"},
        {"..\\..\\win.ini", "win.ini"},
        {"chart\n\r\t\x01.png", "chart.png"},
        {"a..b.csv", "a..b.csv"},
        {"....", "download"},
        {"", "download"},
        {"  report.csv  ", "report.csv"},
        {std::string(300, 'x') + ".pdf", std::string(196, 'x') + ".pdf"},
        {std::string(300, 'x') + "-report.pdf", std::string(189, 'x') + "-report.pdf"},
    };
    for (const auto& [given, want] : cases) EXPECT_EQ(plugins::sanitize_download_name(given), want) << given;

    // A long Greek name: cut on a character boundary, "-report" and the extension kept.
    for (const std::string ext : {".pdf", ".png", ".csv"}) {
        const std::string name = plugins::sanitize_download_name(long_company + "-report" + ext);
        SCOPED_TRACE(name);
        // Not an exact size: with two-byte letters the cut may have to fall short of the limit.
        EXPECT_LE(name.size(), 200u);
        EXPECT_TRUE(valid_utf8(name));
        EXPECT_TRUE(name.ends_with("-report" + ext));
        EXPECT_TRUE(name.starts_with("ΑΛΦΑ ΒΗΤΑ "));
    }
}

TEST(Downloads, TakenNamesGetANumber) {
    char tmpl[] = "/tmp/plugins-downloads-XXXXXX";
    // Downloads itself does not exist yet, so the first reservation has to create it.
    const fs::path dir = fs::path(::mkdtemp(tmpl)) / "Downloads";
    EXPECT_EQ(plugins::reserve_download_path(dir, "export.csv").value(), dir / "export.csv");
    EXPECT_EQ(plugins::reserve_download_path(dir, "export.csv").value(), dir / "export (1).csv");
    EXPECT_EQ(plugins::reserve_download_path(dir, "export.csv").value(), dir / "export (2).csv");
    EXPECT_EQ(plugins::reserve_download_path(dir, "README").value(), dir / "README");
    EXPECT_EQ(plugins::reserve_download_path(dir, "README").value(), dir / "README (1)");
    // Nothing here writes a file, so the five found were made by the reservations themselves. That
    // is what makes the next call see a name as taken.
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir)) files += e.is_regular_file();
    EXPECT_EQ(files, 5u);
    fs::remove_all(dir.parent_path());
}

TEST(Downloads, OnlyHttpAndMailtoLinksThatTheUserFollowedGoToTheDesktop) {
    using plugins::LinkAction;
    // One wanted action for each mix of place, the current view or a new window, and of whether
    // the user's own gesture led to it.
    struct Case {
        const char* uri;
        LinkAction in_view_gesture, in_view_none, new_window_gesture, new_window_none;
    };
    constexpr auto K = LinkAction::Keep, D = LinkAction::Desktop, R = LinkAction::Refuse;
    // Web links stay in the view but need a gesture to leave through a new window; mailto needs
    // one in both places. Foreign schemes are refused even with a gesture, and text without a
    // scheme is left to the view. The upper-case row shows that case does not matter.
    const Case cases[] = {
        {"mailto:support@tabulexa.gr", D, R, D, R},
        {"MAILTO:x@y.gr", D, R, D, R},
        {"https://tabulexa.gr/terms-of-use", K, K, D, R},
        {"http://localhost:38917/site", K, K, D, R},
        {"tel:+302100000000", R, R, R, R},
        {"steam://run/1", R, R, R, R},
        {"x-custom-handler:payload", R, R, R, R},
        {"tabulexa://localhost/customer/7", K, K, K, K},
        {"data:text/plain,hi", K, K, K, K},
        {"blob:tabulexa://localhost/1234", K, K, K, K},
        {"about:blank", K, K, K, K},
        {"file:///etc/passwd", K, K, K, K},
        {"javascript:alert(1)", K, K, K, K},
        {"no scheme", K, K, K, K},
        {"", K, K, K, K},
    };
    for (const auto& c : cases) {
        // The second argument says new window, the third user gesture; swapping them would mix up
        // the middle two columns.
        EXPECT_EQ(plugins::outside_link_action(c.uri, false, true), c.in_view_gesture) << c.uri;
        EXPECT_EQ(plugins::outside_link_action(c.uri, false, false), c.in_view_none) << c.uri;
        EXPECT_EQ(plugins::outside_link_action(c.uri, true, true), c.new_window_gesture) << c.uri;
        EXPECT_EQ(plugins::outside_link_action(c.uri, true, false), c.new_window_none) << c.uri;
    }
}
