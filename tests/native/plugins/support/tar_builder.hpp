// Builds ustar archives in memory for update-package tests.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct TarItem {
    TarItem(std::string n, std::string d = "", char t = '0', std::string link = "")
        : name(std::move(n)), data(std::move(d)), type(t), link_target(std::move(link)) {}
    std::string name;
    std::string data;
    char type = '0';          // '0' file, '5' directory, '2' symbolic link, 'x' pax header
    std::string link_target;  // for '2'
};

inline std::string make_tar(const std::vector<TarItem>& items) {
    std::string out;
    for (const auto& it : items) {
        char h[512] = {};
        std::snprintf(h, 100, "%s", it.name.c_str());
        std::snprintf(h + 100, 8, "%07o", it.type == '5' ? 0755 : 0644);
        std::snprintf(h + 108, 8, "%07o", 0);
        std::snprintf(h + 116, 8, "%07o", 0);
        // Only files and pax headers carry a body, so other types declare size 0 even if data was
        // given.
        std::snprintf(h + 124, 12, "%011lo", static_cast<unsigned long>(it.type == '0' || it.type == 'x' ? it.data.size() : 0));
        std::snprintf(h + 136, 12, "%011o", 0);
        h[156] = it.type;
        std::snprintf(h + 157, 100, "%s", it.link_target.c_str());
        std::memcpy(h + 257, "ustar\0" "00", 8);
        // The checksum is summed with its own field read as eight spaces, so they must be in place
        // before the loop. The result then overwrites them with six digits and a NUL, leaving the
        // last space.
        std::memset(h + 148, ' ', 8);
        unsigned sum = 0;
        for (unsigned char c : h) sum += c;
        std::snprintf(h + 148, 8, "%06o", sum);
        out.append(h, 512);
        if (it.type == '0' || it.type == 'x') {
            out += it.data;
            // Pads the body to a whole block: 5000 bytes leave 392 over and get 120 zeros. The
            // outer modulo makes an exact multiple add none.
            out.append((512 - it.data.size() % 512) % 512, '\0');
        }
    }
    // Two zero blocks mark the end of the archive.
    out.append(1024, '\0');
    return out;
}

}  // namespace testing_support
