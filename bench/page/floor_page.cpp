// The floor of the page road: one web view, a custom scheme serving a reply, and the page reading
// it. Driven on standard input, one road per line; answers "<road> <ms> <items> <web-kB> <own-kB>"
// per line (web-kB: the web process's peak resident memory during the road above what it held at
// rest, before the first road or as of the last "rest" line; own-kB: that peak above what it held
// as the road began).
//   floor_page <rows> <bytes-MB>      (rows of the JSON reply; size of the binary body)
// Roads: json, text, buffer (a response body read with json(), text()+JSON.parse,
// arrayBuffer()+TextDecoder+JSON.parse), bytes (the binary body read as an ArrayBuffer),
// string (the reply as a string of a script-message reply, JSON.parse in the page),
// envelope ({"ok":true,"value":<reply>} as that string, parsed once), value (the reply made a
// JS value natively with jsc_value_new_from_json), buffers (the reply as an ArrayBuffer of a
// script-message reply, TextDecoder+JSON.parse), bytebuffer (the binary body so), eval (the reply
// as a literal of a script), parse (JSON.parse alone, of a text the page already holds);
// through the web-process extension floor_ext (loaded from FLOOR_EXT_DIR only), the reply handed
// over in a sealed memfd: ext-json (jsc_value_new_from_json over the mapping), ext-string
// (jsc_value_new_string_from_bytes, JSON.parse in the page), ext-buffer (the file read into a
// Uint8Array, TextDecoder+JSON.parse), ext-bytes (the binary body read into a Uint8Array),
// ext-mapped (the binary body as an ArrayBuffer over the mapping, no copy: only with
// GIGACAGE_ENABLED=0 in the environment, else the web process aborts).
// The byte roads read one byte of every page of what they got.
// "ready" comes once the page is loaded and the extension has said where it was loaded from.
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <gio/gunixfdlist.h>
#include <random>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

std::string json_reply;
std::string bytes_reply;
WebKitWebView* view;

const char* kPage = R"(<!doctype html><meta charset="utf-8"><script>
const done = (road, ms, n) => window.webkit.messageHandlers.done.postMessage(road + ' ' + ms.toFixed(1) + ' ' + n);
const ask = () => window.webkit.messageHandlers.reply.postMessage('');
let touched = 0;
window.run = async (road) => {
  const t = performance.now();
  let v;
  if (road === 'json') v = await (await fetch('floor://x/reply.json', { cache: 'no-store' })).json();
  else if (road === 'text') v = JSON.parse(await (await fetch('floor://x/reply.json', { cache: 'no-store' })).text());
  else if (road === 'buffer') v = JSON.parse(new TextDecoder().decode(await (await fetch('floor://x/reply.json', { cache: 'no-store' })).arrayBuffer()));
  else if (road === 'bytes') v = new Uint8Array(await (await fetch('floor://x/reply.bin', { cache: 'no-store' })).arrayBuffer());
  else if (road === 'string') v = JSON.parse(await window.webkit.messageHandlers.string.postMessage(''));
  else if (road === 'envelope') v = JSON.parse(await window.webkit.messageHandlers.envelope.postMessage('')).value;
  else if (road === 'value') v = await window.webkit.messageHandlers.value.postMessage('');
  else if (road === 'latin') {
    const s = await window.webkit.messageHandlers.latin.postMessage('');
    v = new Uint8Array(s.length);
    for (let i = 0; i < s.length; i++) v[i] = s.charCodeAt(i);
  } else if (road === 'base64') v = Uint8Array.fromBase64 ? Uint8Array.fromBase64(await window.webkit.messageHandlers.base64.postMessage(''))
    : 'no fromBase64';
  else if (road === 'buffers') v = JSON.parse(new TextDecoder().decode(await window.webkit.messageHandlers.buffers.postMessage('')));
  else if (road === 'bytebuffer') v = new Uint8Array(await window.webkit.messageHandlers.bytebuffer.postMessage(''));
  else if (road === 'parse') v = JSON.parse(window.kept ??= await (await fetch('floor://x/reply.json', { cache: 'no-store' })).text());
  else if (road === 'ext-json') v = await floorExt('json');
  else if (road === 'ext-string') v = JSON.parse(await floorExt('string'));
  else if (road === 'ext-buffer') v = JSON.parse(new TextDecoder().decode(await floorExt('buffer')));
  else if (road === 'ext-bytes') v = await floorExt('bytes');
  else if (road === 'ext-mapped') v = new Uint8Array(await floorExt('mapped'));
  else if (road === 'eval') v = await new Promise((r) => { window.take = r; window.webkit.messageHandlers.eval.postMessage(''); });
  if (v instanceof Uint8Array) for (let i = 0; i < v.length; i += 4096) touched += v[i];  // every page read
  done(road, performance.now() - t, v.length);
};
</script>)";

long status_kb(pid_t pid, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return 0;
}

// The web process: our child named WebKitWebProcess with the most resident memory.
pid_t web_process() {
    pid_t best = 0;
    long most = -1;
    DIR* proc = opendir("/proc");
    while (dirent* e = readdir(proc)) {
        const pid_t pid = std::atoi(e->d_name);
        if (pid <= 0) continue;
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string stat;
        std::getline(in, stat);
        const auto close = stat.rfind(')');
        if (close == std::string::npos || stat.find("(WebKitWebProces") == std::string::npos) continue;
        if (std::atoi(stat.c_str() + close + 4) != getpid()) continue;
        const long rss = status_kb(pid, "VmRSS:");
        if (rss > most) most = rss, best = pid;
    }
    closedir(proc);
    return best;
}

pid_t measured = 0;
long rss_before = 0;
long rss_at_start = 0;

void start_road(const std::string& road) {
    measured = web_process();
    if (measured) {
        std::ofstream(std::string("/proc/") + std::to_string(measured) + "/clear_refs") << "5";
        rss_at_start = status_kb(measured, "VmRSS:");
        if (!rss_before) rss_before = rss_at_start;  // at rest, before the first road
    }
    const std::string script = "run('" + road + "')";
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void on_done(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
    const long peak = measured ? status_kb(measured, "VmHWM:") : 0;
    std::printf("%s %ld %ld\n", text, measured ? peak - rss_before : 0, measured ? peak - rss_at_start : 0);
    std::fflush(stdout);
    g_free(text);
}

gboolean on_reply(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer road) {
    JSCContext* context = jsc_value_get_context(value);
    const std::string kind = static_cast<const char*>(road);
    JSCValue* answer;
    if (kind == "string") {
        GBytes* bytes = g_bytes_new_static(json_reply.data(), json_reply.size());
        answer = jsc_value_new_string_from_bytes(context, bytes);
        g_bytes_unref(bytes);
    } else if (kind == "envelope") {
        std::string text = "{\"ok\":true,\"value\":" + json_reply + "}";
        answer = jsc_value_new_string(context, text.c_str());
    } else if (kind == "latin") {
        // Each byte as the character of that code point, in UTF-8.
        std::string text;
        text.reserve(bytes_reply.size() * 2);
        for (unsigned char c : bytes_reply) {
            if (c < 0x80) text += static_cast<char>(c);
            else text += static_cast<char>(0xC0 | (c >> 6)), text += static_cast<char>(0x80 | (c & 0x3F));
        }
        GBytes* bytes = g_bytes_new(text.data(), text.size());
        answer = jsc_value_new_string_from_bytes(context, bytes);
        g_bytes_unref(bytes);
    } else if (kind == "base64") {
        gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes_reply.data()), bytes_reply.size());
        answer = jsc_value_new_string(context, text);
        g_free(text);
    } else if (kind == "buffers" || kind == "bytebuffer") {
        std::string& held = kind == "buffers" ? json_reply : bytes_reply;
        answer = jsc_value_new_array_buffer(context, held.data(), held.size(), nullptr, nullptr);
    } else answer = jsc_value_new_from_json(context, json_reply.c_str());
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

void on_eval(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
    const std::string script = "window.take(" + json_reply + ")";
    webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void serve(WebKitURISchemeRequest* request, gpointer) {
    const std::string path = webkit_uri_scheme_request_get_path(request);
    const std::string* body = path == "/reply.json" ? &json_reply : path == "/reply.bin" ? &bytes_reply : nullptr;
    GBytes* bytes = body ? g_bytes_new_static(body->data(), body->size()) : g_bytes_new_static(kPage, std::strlen(kPage));
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_content_type(response, body == &json_reply ? "application/json"
                                                          : body ? "application/octet-stream" : "text/html");
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// The reply of a road in a new memfd, sealed against any change once written.
int reply_file(const std::string& road) {
    const std::string& body = road == "bytes" || road == "mapped" ? bytes_reply : json_reply;
    const int fd = memfd_create("floor-reply", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return -1;
    const char* at = body.data();
    std::size_t left = body.size() + (road == "json" ? 1 : 0);  // jsc_value_new_from_json wants the NUL
    while (left > 0) {
        const ssize_t n = write(fd, at, left);
        if (n <= 0) {
            close(fd);
            return -1;
        }
        at += n, left -= static_cast<std::size_t>(n);
    }
    fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    return fd;
}

bool page_loaded = false;
std::string extension_file;

void say_ready() {
    if (!page_loaded || extension_file.empty()) return;
    gchar* dir = g_path_get_dirname(extension_file.c_str());
    char* real = realpath(dir, nullptr);
    char* expected = realpath(FLOOR_EXT_DIR, nullptr);
    if (real && expected && std::strcmp(real, expected) == 0) std::printf("ready\n");
    else std::printf("error: the extension came from %s, not %s\n", extension_file.c_str(), FLOOR_EXT_DIR);
    std::fflush(stdout);
    std::free(real), std::free(expected), g_free(dir);
}

gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer) {
    const std::string name = webkit_user_message_get_name(message);
    GVariant* parameters = webkit_user_message_get_parameters(message);
    const char* text = parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)
                           ? g_variant_get_string(parameters, nullptr) : "";
    if (name == "hello") {
        extension_file = text;
        say_ready();
        return TRUE;
    }
    if (name != "ask") return FALSE;
    const int fd = reply_file(text);
    GUnixFDList* fds = fd >= 0 ? g_unix_fd_list_new_from_array(&fd, 1) : nullptr;  // takes the fd
    webkit_user_message_send_reply(message, webkit_user_message_new_with_fd_list("reply", nullptr, fds));
    if (fds) g_object_unref(fds);
    return TRUE;
}

gboolean on_input(GIOChannel* channel, GIOCondition, gpointer) {
    gchar* line = nullptr;
    if (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }
    std::string road = g_strstrip(line);
    g_free(line);
    if (road == "rest") {  // what the web process holds now is its rest for the roads that follow
        measured = web_process();
        rss_before = measured ? status_kb(measured, "VmRSS:") : 0;
        std::printf("rest %ld\n", rss_before);
        std::fflush(stdout);
    } else if (!road.empty()) {
        start_road(road);
    }
    return G_SOURCE_CONTINUE;
}

void on_loaded(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    page_loaded = true;
    say_ready();
    g_timeout_add_seconds(30, [](gpointer) {
        if (extension_file.empty()) std::printf("error: no web-process extension was loaded from %s\n", FLOOR_EXT_DIR);
        std::fflush(stdout);
        return G_SOURCE_REMOVE;
    }, nullptr);
    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, GIOCondition(G_IO_IN | G_IO_HUP), on_input, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 20000;
    const std::size_t mb = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 20;
    // Rows as the benchmark's query makes them: {"i":N,"v":"<1980 hex digits>"}.
    std::mt19937 random(1);
    json_reply = "[";
    for (int i = 1; i <= rows; ++i) {
        if (i > 1) json_reply += ',';
        json_reply += "{\"i\":" + std::to_string(i) + ",\"v\":\"";
        for (int c = 0; c < 1980; ++c) json_reply += "0123456789ABCDEF"[random() & 15];
        json_reply += "\"}";
    }
    json_reply += "]";
    bytes_reply.resize(mb * 1024 * 1024);
    for (std::size_t i = 0; i < bytes_reply.size(); ++i) bytes_reply[i] = static_cast<char>((i * 7) & 0xff);

    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    webkit_web_context_set_web_extensions_directory(context, FLOOR_EXT_DIR);
    webkit_web_context_register_uri_scheme(context, "floor", serve, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "floor");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(webkit_web_context_get_security_manager(context), "floor");
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(content, "done");
    g_signal_connect(content, "script-message-received::done", G_CALLBACK(on_done), nullptr);
    webkit_user_content_manager_register_script_message_handler(content, "eval");
    g_signal_connect(content, "script-message-received::eval", G_CALLBACK(on_eval), nullptr);
    static const char* kReplies[] = {"string", "envelope", "value", "buffers", "bytebuffer", "latin", "base64"};
    for (const char* kind : kReplies) {
        webkit_user_content_manager_register_script_message_handler_with_reply(content, kind, nullptr);
        const std::string signal = std::string("script-message-with-reply-received::") + kind;
        g_signal_connect(content, signal.c_str(), G_CALLBACK(on_reply), const_cast<char*>(kind));
    }
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_signal_connect(view, "user-message-received", G_CALLBACK(on_user_message), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_loaded), nullptr);
    webkit_web_view_load_uri(view, "floor://x/");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
