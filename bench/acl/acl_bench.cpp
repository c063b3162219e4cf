// The permission check of a command call and the URL test of plugin:http against their floors, in
// alternating pairs of batches: the same decisions hand-coded for these cases (a hash lookup of
// the command and a scan of its window labels; prefix tests of the four allow-list patterns).
// Per call, min and median of the batches and of the pair ratios. Reported, never asserted.
// Run: <build>/bench/bench_acl [pairs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/permissions/permission_table.hpp"
#include "shell/url_pattern.hpp"

namespace {

constexpr int kBatch = 20000;
volatile bool sink;

double per_call_ns(const std::function<bool(int)>& f) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatch; ++i) sink = f(i);
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / kBatch;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void compare(const char* name, int pairs, const std::function<bool(int)>& ours, const std::function<bool(int)>& floor) {
    for (int i = 0; i < 100; ++i)
        if (ours(i) != floor(i)) {
            std::printf("%s: the floor decides otherwise for case %d; not compared\n", name, i);
            return;
        }
    std::vector<double> a, b, ratio;
    for (int p = 0; p < pairs; ++p) {
        double x, y;
        if (p % 2 == 0) {
            x = per_call_ns(ours);
            y = per_call_ns(floor);
        } else {
            y = per_call_ns(floor);
            x = per_call_ns(ours);
        }
        a.push_back(x);
        b.push_back(y);
        ratio.push_back(x / y);
    }
    std::printf("%s\n", name);
    std::printf("  %-30s %8.0f %8.0f ns\n", "program", *std::min_element(a.begin(), a.end()), median(a));
    std::printf("  %-30s %8.0f %8.0f ns\n", "floor", *std::min_element(b.begin(), b.end()), median(b));
    std::printf("  %-30s %8.2f %8.2f x\n", "ratio program / floor (pairs)", *std::min_element(ratio.begin(), ratio.end()),
                median(ratio));
}

// A label pattern: exact, or a prefix ending in "*".
bool label_matches(std::string_view pattern, std::string_view label) {
    if (pattern.ends_with('*')) return label.starts_with(pattern.substr(0, pattern.size() - 1));
    return pattern == label;
}

}  // namespace

int main(int argc, char** argv) {
    const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 31;
    auto table = tabulexa::permissions::build_permission_table().value();
    const shell::CallOrigin local{shell::CallOrigin::Kind::Local, "tabulexa://localhost/"};

    struct Call {
        std::string key, label;
    };
    const std::vector<Call> calls = {
        {"plugin:window|close", "window-3"}, {"plugin:updater|check", "window-2"}, {"plugin:http|fetch", "main"}};
    std::unordered_map<std::string, std::vector<std::string>> floor_table;
    for (const auto& call : calls)
        for (const char* label : {"main", "window-*"})
            if (table->lookup_access(call.key, label == std::string_view("main") ? "main" : "window-1", local).allowed)
                floor_table[call.key].push_back(label);
    std::printf("per call, %d alternating pairs of %d calls                      min   median\n", pairs, kBatch);
    compare("lookup_access (window|close in window-3; updater|check in window-2; http|fetch in main)", pairs,
            [&](int i) {
                const Call& c = calls[static_cast<std::size_t>(i) % calls.size()];
                return table->lookup_access(c.key, c.label, local).allowed;
            },
            [&](int i) {
                const Call& c = calls[static_cast<std::size_t>(i) % calls.size()];
                auto found = floor_table.find(c.key);
                if (found == floor_table.end()) return false;
                return std::any_of(found->second.begin(), found->second.end(),
                                   [&](const std::string& p) { return label_matches(p, c.label); });
            });

    const std::vector<std::string> allow(tabulexa::permissions::HTTP_ALLOW_LIST.begin(), tabulexa::permissions::HTTP_ALLOW_LIST.end());
    const std::vector<std::string> urls = {"https://app.tabulexa.gr/api/users/me?include=office",
                                           "http://localhost:38917/api/targets", "http://127.0.0.1:1420/",
                                           "https://example.com:8443/", "ftp://localhost:21/"};
    // The four patterns by hand: any https URL on the default port, the service base, any localhost port, the search site.
    const std::string base = std::string(tabulexa::permissions::HTTP_ALLOW_LIST[1].substr(0, tabulexa::permissions::HTTP_ALLOW_LIST[1].size() - 1));
    const std::string search(tabulexa::permissions::HTTP_ALLOW_LIST[3]);
    compare("url_allowed (parse + test, 5 URLs)", pairs,
            [&](int i) { return shell::url_allowed(urls[static_cast<std::size_t>(i) % urls.size()], allow, {}).value(); },
            [&](int i) {
                std::string_view url = urls[static_cast<std::size_t>(i) % urls.size()];
                if (url.starts_with(base) || url == search) return true;
                if (url.starts_with("https://"))  // any host on the default port
                    return url.substr(8, url.find_first_of("/?#", 8) - 8).find(':') == std::string_view::npos;
                if (!url.starts_with("http://localhost:")) return false;
                url.remove_prefix(17);
                const std::size_t digits = url.find_first_not_of("0123456789");
                return digits > 0 && digits != std::string_view::npos && url[digits] == '/';
            });
    return 0;
}
