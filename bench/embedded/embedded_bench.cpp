// The serve function that answers the app scheme, against its floor, in alternating pairs: the
// program's answer for an embedded asset (lookup, Brotli decode, UTF-8 repair of pages, content
// type) against the same serve function over the same bytes kept uncompressed in memory. For the
// start page, the start-up script and the largest asset; min and median of each and of the pair
// ratios. Reported, never asserted. The road on into the page: bench/embedded/served.e2e.ts.
// Run: <build>/bench/bench_embedded [pairs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "lib/embedded/embedded_files.hpp"
#include "lib/embedded/serve.hpp"

namespace {

using tabulexa::embedded::AssetSource;
using tabulexa::embedded::EmbeddedFiles;

// The floor's files: every embedded file decoded once, handed out as a copy of its bytes.
class PlainFiles final : public AssetSource {
public:
    explicit PlainFiles(const EmbeddedFiles& from) {
        from.iterate([&](std::string_view path, std::span<const std::uint8_t>) { files_.emplace(path, *from.get(path)); });
    }
    std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
        auto found = files_.find(key);
        if (found == files_.end()) return std::nullopt;
        return found->second;
    }
    void iterate(const std::function<void(std::string_view, std::span<const std::uint8_t>)>& fn) const override {
        for (const auto& [path, bytes] : files_) fn(path, bytes);
    }
    std::vector<tabulexa::embedded::ScriptHash> script_hashes(std::string_view) const override { return {}; }
    void setup() override {}

private:
    std::map<std::string, std::vector<std::uint8_t>, std::less<>> files_;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void row(const char* name, const std::vector<double>& v, const char* unit) {
    std::printf("  %-48s %10.3f %10.3f %s\n", name, *std::min_element(v.begin(), v.end()), median(v), unit);
}

}  // namespace

int main(int argc, char** argv) {
    const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 101;
    const EmbeddedFiles files(tabulexa_generated_file_table());
    if (files.size() == 0) {
        std::fprintf(stderr, "the embedded table is empty\n");
        return 1;
    }
    const PlainFiles plain(files);

    // The start page names the start-up script; the largest file is the worst case.
    std::string entry;
    const auto index = files.get("/index.html");
    const std::string html(index->begin(), index->end());
    if (auto at = html.find("src=\"/assets/"); at != std::string::npos)
        entry = html.substr(at + 5, html.find('"', at + 5) - at - 5);
    const tabulexa::embedded::FileEntry* largest = &files.table().entries[0];
    for (std::size_t i = 0; i < files.table().count; ++i)
        if (files.table().entries[i].original_size > largest->original_size) largest = &files.table().entries[i];
    std::vector<std::string> urls = {"tabulexa://localhost/", std::string(largest->path)};
    if (!entry.empty()) urls.insert(urls.begin() + 1, entry);

    std::size_t checksum = 0;
    auto time_ms = [&](const AssetSource& source, const std::string& url) {
        const auto t0 = std::chrono::steady_clock::now();
        const auto answer = tabulexa::embedded::serve(source, url);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (answer.status != 200) std::abort();
        checksum += answer.body.size() + answer.mime_type.size();
        return ms;
    };
    std::printf("serve function of the app scheme, %d alternating pairs              min        median\n", pairs);
    for (const std::string& url : urls) {
        std::vector<double> ours, theirs, ratio;
        for (int p = 0; p < pairs; ++p) {
            double a, b;
            if (p % 2 == 0) {
                a = time_ms(files, url);
                b = time_ms(plain, url);
            } else {
                b = time_ms(plain, url);
                a = time_ms(files, url);
            }
            ours.push_back(a);
            theirs.push_back(b);
            ratio.push_back(a / b);
        }
        std::printf("%s (%zu bytes)\n", url.c_str(), tabulexa::embedded::serve(plain, url).body.size());
        row("program: embedded, Brotli decoded", ours, "ms");
        row("floor: same bytes uncompressed in memory", theirs, "ms");
        row("ratio program / floor (per pair)", ratio, "x");
    }
    return checksum == 0;
}
