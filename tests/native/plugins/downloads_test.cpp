#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "plugins/downloads.hpp"

namespace fs = std::filesystem;

TEST(Downloads, SuggestedNamesAreMadeSafe) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Αναφορά ΚΑΠΑ ΑΕ 2026.pdf", "Αναφορά ΚΑΠΑ ΑΕ 2026.pdf"},
        {"../../.bashrc", "bashrc"},
        {"/etc/passwd", "etcpasswd"},
        {"..\\..\\win.ini", "win.ini"},
        {"chart\n\r\t\x01.png", "chart.png"},
        {"a..b.csv", "ab.csv"},
        {"....", "download"},
        {"", "download"},
        {"  report.csv  ", "report.csv"},
        {std::string(300, 'x') + ".pdf", std::string(196, 'x') + ".pdf"},
    };
    for (const auto& [given, want] : cases) EXPECT_EQ(plugins::sanitize_download_name(given), want) << given;
}

TEST(Downloads, TakenNamesGetANumber) {
    char tmpl[] = "/tmp/plugins-downloads-XXXXXX";
    const fs::path dir = fs::path(::mkdtemp(tmpl)) / "Downloads";
    EXPECT_EQ(plugins::reserve_download_path(dir, "export.csv"), dir / "export.csv");
    EXPECT_EQ(plugins::reserve_download_path(dir, "export.csv"), dir / "export (1).csv");
    EXPECT_EQ(plugins::reserve_download_path(dir, "export.csv"), dir / "export (2).csv");
    EXPECT_EQ(plugins::reserve_download_path(dir, "README"), dir / "README");
    EXPECT_EQ(plugins::reserve_download_path(dir, "README"), dir / "README (1)");
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir)) files += e.is_regular_file();
    EXPECT_EQ(files, 5u);
    fs::remove_all(dir.parent_path());
}

TEST(Downloads, OnlyOutsideSchemesGoToTheDesktopHandler) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"mailto:support@tabulexa.gr", true},
        {"tel:+302100000000", true},
        {"MAILTO:x@y.gr", true},
        {"https://tabulexa.gr", false},
        {"http://localhost:38917/site", false},
        {"tabulexa://localhost/customer/7", false},
        {"data:text/plain,hi", false},
        {"blob:tabulexa://localhost/1234", false},
        {"about:blank", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"no scheme", false},
        {"", false},
    };
    for (const auto& [uri, launch] : cases) EXPECT_EQ(plugins::goes_to_default_handler(uri), launch) << uri;
}
