// The cost of one permission check and of one URL test against the HTTP allow list.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "lib/permissions/permission_table.hpp"
#include "shell/url_pattern.hpp"

namespace {

template <class F>
double per_call_ns(int iterations, F f) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < iterations; ++i) f(i);
    auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count() / iterations;
}

volatile bool sink;

}  // namespace

int main() {
    auto table = build_permission_table();
    const shell::CallOrigin local{shell::CallOrigin::Kind::Local, "tabulexa://localhost/"};
    const int n = 200000;
    std::printf("lookup_access allowed (window|close, window-3): %8.0f ns\n",
                per_call_ns(n, [&](int) { sink = table->lookup_access("plugin:window|close", "window-3", local).allowed; }));
    std::printf("lookup_access refused (updater|check, window-2): %8.0f ns\n",
                per_call_ns(n, [&](int) { sink = table->lookup_access("plugin:updater|check", "window-2", local).allowed; }));
    std::printf("lookup_access with scope (http|fetch, main):     %8.0f ns\n",
                per_call_ns(n, [&](int) { sink = table->lookup_access("plugin:http|fetch", "main", local).allowed; }));

    const std::vector<std::string> allow(permissions::HTTP_ALLOW_LIST.begin(), permissions::HTTP_ALLOW_LIST.end());
    const std::vector<std::string> urls = {"https://app.tabulexa.gr/api/users/me?include=office",
                                           "http://localhost:38917/api/targets", "http://127.0.0.1:1420/",
                                           "https://example.com:8443/"};
    std::printf("url_allowed (parse + test, 4 patterns):           %8.0f ns\n",
                per_call_ns(n, [&](int i) { sink = shell::url_allowed(urls[i % urls.size()], allow, {}); }));
    auto parsed = shell::parse_url(urls[0]);
    std::printf("url_allowed (parsed URL):                         %8.0f ns\n",
                per_call_ns(n, [&](int) { sink = shell::url_allowed(*parsed, allow, {}); }));
    std::printf("parse_url:                                        %8.0f ns\n",
                per_call_ns(n, [&](int i) { sink = shell::parse_url(urls[i % urls.size()]).has_value(); }));
    return 0;
}
