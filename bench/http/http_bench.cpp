// A 20 MB body through plugin:http (fetch, fetch_send, fetch_read_body, base64 reply as the
// page receives it) against curl fetching the same loopback URL. Reported, not asserted.
//   bench_http [megabytes] [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_app.hpp"
#include "loopback_server.hpp"
#include "plugins/http.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Takes its vector by value, so sorting leaves the caller's runs in their order. An even count
// gives the upper of the two middle values: index 3 for 7 runs, but also index 3 for 6. At least
// one run is needed.
static double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int main(int argc, char** argv) {
    const std::size_t mb = argc > 1 ? std::stoul(argv[1]) : 20;
    const int runs = argc > 2 ? std::stoi(argv[2]) : 7;
    const std::string body(mb * 1024 * 1024, 'b');
    testing_support::LoopbackServer server([&](const testing_support::HttpRequest&) {
        testing_support::HttpResponse res;
        res.headers = {{"Content-Type", "application/octet-stream"}};
        // Each request is answered with the same body, so plugin and curl ask the server for equal
        // work.
        res.body = body;
        return res;
    });
    const std::string url = server.base() + "/body";

    char tmpl[] = "/tmp/bench-http-XXXXXX";
    // mkdtemp replaces the X's in place, which is why tmpl is a writable array and not a pointer
    // to a literal.
    const fs::path home = ::mkdtemp(tmpl);
    ::setenv("XDG_DATA_HOME", home.c_str(), 1);
    shell::Context ctx;
    ctx.identifier = "gr.velquor.tabulexa";
    // The port is a wildcard because the URL takes its port from server.base().
    ctx.authority = std::make_shared<testing_support::FixedAuthority>(std::vector<std::string>{"http://localhost:*/*"});
    testing_support::FakeApp app(ctx);
    auto plugin = plugins::http_plugin();
    plugin.init(app);

    std::vector<double> plugin_ms, client_ms, curl_ms;
    for (int i = 0; i < runs; ++i) {
        auto t0 = Clock::now();
        auto rid = testing_support::call(app, plugin, "fetch", {{"clientConfig", {{"url", url}}}}).value;
        testing_support::call(app, plugin, "fetch_send", {{"rid", rid}});
        auto reply = testing_support::call(app, plugin, "fetch_read_body", {{"rid", rid}});
        auto t1 = Clock::now();
        // Base64 turns 3 bytes into 4 characters, so a complete 20 MiB body (20971520 bytes) gives
        // 27962028 characters; a string shorter than the body itself means a cut reply. The check
        // comes after t1 and is not timed.
        if (!reply.ok || reply.value["bodyBase64"].get_ref<const std::string&>().size() < body.size()) {
            std::fprintf(stderr, "plugin fetch failed: %s\n", reply.value.dump().c_str());
            return 1;
        }
        plugin_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());

    }
    for (int i = 0; i < runs; ++i) {
        const std::string cmd = "curl -s -o /dev/null " + url;
        auto t0 = Clock::now();
        int rc = std::system(cmd.c_str());
        auto t1 = Clock::now();
        if (rc != 0) {
            std::fprintf(stderr, "curl failed (%d)\n", rc);
            return 1;
        }
        curl_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    const double p = median(plugin_ms), c = median(curl_ms);
    std::printf("body: %zu MB, runs: %d\n", mb, runs);
    std::printf("plugin:http fetch+send+read_body (median): %8.1f ms\n", p);
    std::printf("curl -o /dev/null (median, process start included): %8.1f ms\n", c);
    std::printf("ratio plugin/curl: %.2f\n", p / c);
    // Shut the plugin down while its data directory still exists, then delete the directory.
    plugin.on_exit(app);
    fs::remove_all(home);
    return 0;
}
