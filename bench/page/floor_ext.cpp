// The web-process side of floor_page's shared-memory roads. In the main frame's main world it
// defines floorExt(road), a promise of the road's value: it asks the view ("ask", the road's name),
// which answers with a sealed memfd holding the reply; that becomes
//   bytes, buffer  a Uint8Array the file is read into (one copy, into JSC's own heap),
//   mapped         an ArrayBuffer over a mapping of the file, no copy (unmapped when collected);
//                  JSC allows it only with the gigacage off (GIGACAGE_ENABLED=0), else it aborts,
//   json           a value made with jsc_value_new_from_json over a mapping (the file ends with NUL),
//   string         a string made with jsc_value_new_string_from_bytes, for JSON.parse in the page.
// At its first main-frame window it tells the view ("hello") the file it was loaded from.
#include <webkit2/webkit-web-extension.h>

#include <dlfcn.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Mapping {
    void* data = MAP_FAILED;
    gsize size = 0;
};

void unmap(gpointer mapping) {
    auto* m = static_cast<Mapping*>(mapping);
    if (m->data != MAP_FAILED) munmap(m->data, m->size);
    delete m;
}

// The reply's one file, or -1 (error set).
int reply_file(WebKitUserMessage* reply, gsize* size, GError** error) {
    GUnixFDList* fds = webkit_user_message_get_fd_list(reply);
    if (!fds || g_unix_fd_list_get_length(fds) != 1) {
        g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_INVALID_DATA, "the reply carries no file");
        return -1;
    }
    const int fd = g_unix_fd_list_get(fds, 0, error);
    struct stat st {};
    if (fd >= 0 && (fstat(fd, &st) != 0 || st.st_size <= 0)) {
        close(fd);
        g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_INVALID_DATA, "the reply's file is empty");
        return -1;
    }
    *size = static_cast<gsize>(st.st_size);
    return fd;
}

// A private mapping: written to (as an ArrayBuffer may be), its pages are copied, so the page can
// neither fault on them nor change what the view wrote.
Mapping* map_file(int fd, gsize size) {
    auto* m = new Mapping{mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0), size};
    if (m->data != MAP_FAILED) return m;
    delete m;
    return nullptr;
}

// A Uint8Array of the file's bytes, read into the array's own storage.
JSCValue* read_into_array(JSCContext* context, int fd, gsize size) {
    JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size);
    auto* at = static_cast<char*>(jsc_value_typed_array_get_data(array, nullptr));
    for (gsize done = 0; done < size;) {
        const ssize_t n = pread(fd, at + done, size - done, static_cast<off_t>(done));
        if (n <= 0) {
            g_object_unref(array);
            return nullptr;
        }
        done += static_cast<gsize>(n);
    }
    return array;
}

// The road's value made of the reply's file.
JSCValue* reply_value(JSCContext* context, const std::string& road, int fd, gsize size) {
    if (road == "bytes" || road == "buffer") return read_into_array(context, fd, size);
    Mapping* m = map_file(fd, size);
    if (!m) return nullptr;
    if (road == "mapped") {
        // Memory outside JSC's own heap: the web process aborts unless its gigacage is off.
        return jsc_value_new_array_buffer(context, m->data, m->size, unmap, m);
    }
    JSCValue* value = nullptr;
    if (road == "json") {
        const auto* text = static_cast<const char*>(m->data);
        if (text[m->size - 1] == '\0') value = jsc_value_new_from_json(context, text);
    } else if (road == "string") {
        GBytes* bytes = g_bytes_new_static(m->data, m->size);
        value = jsc_value_new_string_from_bytes(context, bytes);  // a copy
        g_bytes_unref(bytes);
    }
    unmap(m);  // before the page parses the string
    return value;
}

struct Ask {
    std::string road;
    JSCValue* resolve;
    JSCValue* reject;
};

void settle(Ask* ask, JSCValue* value, const char* error) {
    JSCValue* result = value ? jsc_value_function_call(ask->resolve, JSC_TYPE_VALUE, value, G_TYPE_NONE)
                             : jsc_value_function_call(ask->reject, G_TYPE_STRING, error, G_TYPE_NONE);
    if (result) g_object_unref(result);
}

void on_reply(GObject* page, GAsyncResult* result, gpointer data) {
    auto* ask = static_cast<Ask*>(data);
    GError* error = nullptr;
    WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, &error);
    gsize size = 0;
    const int fd = reply ? reply_file(reply, &size, &error) : -1;
    if (fd < 0) {
        settle(ask, nullptr, error->message);
        g_error_free(error);
    } else {
        JSCValue* value = reply_value(jsc_value_get_context(ask->resolve), ask->road, fd, size);
        close(fd);
        settle(ask, value, "the reply is not a value of its road");
        if (value) g_object_unref(value);
    }
    if (reply) g_object_unref(reply);
    g_object_unref(ask->resolve);
    g_object_unref(ask->reject);
    delete ask;
}

struct Start {
    WebKitWebPage* page;
    const char* road;
};

void executor(JSCValue* resolve, JSCValue* reject, gpointer data) {
    auto* start = static_cast<Start*>(data);
    auto* ask = new Ask{start->road, JSC_VALUE(g_object_ref(resolve)), JSC_VALUE(g_object_ref(reject))};
    WebKitUserMessage* message = webkit_user_message_new("ask", g_variant_new_string(start->road));
    webkit_web_page_send_message_to_view(start->page, message, nullptr, on_reply, ask);
}

JSCValue* floor_ext(const char* road, gpointer page) {
    Start start{WEBKIT_WEB_PAGE(page), road ? road : ""};
    return jsc_value_new_promise(jsc_context_get_current(), executor, &start);
}

void on_window_cleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    if (!webkit_frame_is_main_frame(frame)) return;
    static bool told = false;
    if (!told) {
        told = true;
        Dl_info info{};
        dladdr(reinterpret_cast<void*>(&on_window_cleared), &info);
        webkit_web_page_send_message_to_view(
            page, webkit_user_message_new("hello", g_variant_new_string(info.dli_fname ? info.dli_fname : "")),
            nullptr, nullptr, nullptr);
    }
    JSCContext* context = webkit_frame_get_js_context(frame);
    JSCValue* function = jsc_value_new_function(context, "floorExt", G_CALLBACK(floor_ext), page, nullptr,
                                                JSC_TYPE_VALUE, 1, G_TYPE_STRING);
    jsc_context_set_value(context, "floorExt", function);
    g_object_unref(function);
    g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_cleared),
                     nullptr);
}
