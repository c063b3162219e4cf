// Web-process side of reply bodies. In the main frame of our own pages it defines
// __TABULEXA_TAKE__(name, mode): a promise of the reply body kept under `name` for this page's
// view. The view answers with a sealed memfd holding the body and a NUL after it. A JSON or text
// body becomes a string, any other a Uint8Array; with mode "json" a JSON body becomes its parsed
// value, as {json: value} (a text that does not parse stays a string); a JSON array is parsed a run
// of elements at a time, the mapping's pages given back behind it, so that the text and its value
// are not both held whole. One copy into the page's heap, no scheme request, no re-encoding.
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../core/sealed_file.hpp"
#include "../core/unique_fd.hpp"
#include "json_value.hpp"
#ifdef TABULEXA_TESTING
#include "collect_seam.hpp"
#endif
#include "web_malloc.hpp"
#include "result/result.hpp"

namespace {

constexpr std::string_view kOwnPages = "tabulexa://localhost/";
constexpr gsize kMostBytes = gsize{1} << 32;  // JSC's largest typed array, and far past any reply

// Read-only, its page tables filled at once rather than by a fault per page.
class Mapping {
public:
    Mapping(int fd, gsize size)
        : size_(size), data_(mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0)) {}
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    ~Mapping() {
        if (data_ != MAP_FAILED) munmap(data_, size_);
    }
    const char* data() const { return data_ == MAP_FAILED ? nullptr : static_cast<const char*>(data_); }

    // Gives back the pages wholly below `offset` (read again from the file if touched later).
    void release_below(gsize offset) {
        static const auto page = static_cast<gsize>(sysconf(_SC_PAGESIZE));
        const gsize end = offset / page * page;
        if (!data() || end <= released_) return;
        madvise(static_cast<char*>(data_) + released_, end - released_, MADV_DONTNEED);
        released_ = end;
    }

private:
    gsize size_;
    void* data_;
    gsize released_ = 0;
};

bool is_text(std::string_view type) {
    return type.starts_with("application/json") || type.starts_with("text/");
}

// {json: value} of a JSON text, or null when it is not one (the mapping holds the NUL after it).
JSCValue* parsed_of(JSCContext* context, Mapping& mapping, gsize size) {
    if (!mapping.data() || mapping.data()[size] != '\0') return nullptr;
    const auto release = [&mapping](std::size_t offset) { mapping.release_below(offset); };
    JSCValue* value = shell::web_process::json_value_of(context, {mapping.data(), size}, release);
    if (!value) return nullptr;
    JSCValue* wrapped = jsc_value_new_object(context, nullptr, nullptr);
    jsc_value_object_set_property(wrapped, "json", value);
    g_object_unref(value);
    return wrapped;
}

// A string of the body's text, or null when it is not UTF-8 (the caller then takes bytes).
JSCValue* string_of(JSCContext* context, const Mapping& mapping, gsize size) {
    if (size == 0) return jsc_value_new_string(context, "");
    if (!mapping.data() || !g_utf8_validate_len(mapping.data(), size, nullptr)) return nullptr;
    GBytes* bytes = g_bytes_new_static(mapping.data(), size);
    JSCValue* text = jsc_value_new_string_from_bytes(context, bytes);  // copied: the mapping goes now
    g_bytes_unref(bytes);
    return text;
}

JSCValue* bytes_of(JSCContext* context, int fd, gsize size) {
    JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size);
    if (size == 0) return array;
    auto* at = static_cast<char*>(jsc_value_typed_array_get_data(array, nullptr));
    for (gsize done = 0; at && done < size;) {
        const ssize_t n = pread(fd, at + done, size - done, static_cast<off_t>(done));
        if (n <= 0) {
            g_object_unref(array);
            return nullptr;
        }
        done += static_cast<gsize>(n);
    }
    return at ? array : nullptr;
}

// The page's value of a "body" answer (owned by the caller).
tabulexa::Result<JSCValue*> value_of(JSCContext* context, WebKitUserMessage* answer, bool parse) {
    const tabulexa::Error unreadable = tabulexa::fail("the reply could not be read");
    GVariant* params = webkit_user_message_get_parameters(answer);
    GUnixFDList* fds = webkit_user_message_get_fd_list(answer);
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE_STRING) || !fds ||
        g_unix_fd_list_get_length(fds) != 1) {
        return unreadable;
    }
    shell::core::UniqueFd fd(g_unix_fd_list_get(fds, 0, nullptr));
    struct stat st {};
    // Only a file the view can no longer change, of a size a page can hold.
    if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 1 ||
        static_cast<gsize>(st.st_size) > kMostBytes || !shell::core::is_sealed(fd.get())) {
        return unreadable;
    }
    const auto size = static_cast<gsize>(st.st_size) - 1;  // without the NUL after it
    const std::string_view type = g_variant_get_string(params, nullptr);
    JSCValue* value = nullptr;
    if (is_text(type)) {
        Mapping mapping(fd.get(), size + 1);
        if (parse && type.starts_with("application/json")) value = parsed_of(context, mapping, size);
        if (!value) value = string_of(context, mapping, size);
    }
    if (!value) value = bytes_of(context, fd.get(), size);
    if (!value) return unreadable;
    return value;
}

struct Taking {
    JSCValue* resolve;
    JSCValue* reject;
    bool parse;
    ~Taking() {
        g_object_unref(resolve);
        g_object_unref(reject);
    }
};

void settle(const Taking& taking, JSCValue* value, const std::string& error) {
    JSCValue* result = value ? jsc_value_function_call(taking.resolve, JSC_TYPE_VALUE, value, G_TYPE_NONE)
                             : jsc_value_function_call(taking.reject, G_TYPE_STRING, error.c_str(), G_TYPE_NONE);
    if (result) g_object_unref(result);
}

void on_answer(GObject* page, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Taking> taking(static_cast<Taking*>(data));
    GError* failure = nullptr;
    WebKitUserMessage* answer = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, &failure);
    if (failure) g_error_free(failure);
    std::string error = "the reply could not be read";
    JSCValue* value = nullptr;
    if (answer && std::string_view(webkit_user_message_get_name(answer)) == "body") {
        auto read = value_of(jsc_value_get_context(taking->resolve), answer, taking->parse);
        if (read) value = *read;
        else error = read.error().message;
    } else if (answer) {
        GVariant* params = webkit_user_message_get_parameters(answer);
        if (params && g_variant_is_of_type(params, G_VARIANT_TYPE_STRING)) error = g_variant_get_string(params, nullptr);
    }
    settle(*taking, value, error);
    if (value) g_object_unref(value);
    if (answer) g_object_unref(answer);
}

struct Ask {
    WebKitWebPage* page;
    const char* name;
    bool parse;
};

void executor(JSCValue* resolve, JSCValue* reject, gpointer data) {
    auto* ask = static_cast<Ask*>(data);
    auto* taking = new Taking{JSC_VALUE(g_object_ref(resolve)), JSC_VALUE(g_object_ref(reject)), ask->parse};
    WebKitUserMessage* message = webkit_user_message_new("take", g_variant_new_string(ask->name));
    webkit_web_page_send_message_to_view(ask->page, message, nullptr, on_answer, taking);
}

JSCValue* take(const char* name, const char* mode, gpointer page) {
    Ask ask{WEBKIT_WEB_PAGE(page), name ? name : "", mode && std::string_view(mode) == "json"};
    return jsc_value_new_promise(jsc_context_get_current(), executor, &ask);
}

void on_window_cleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    const char* uri = webkit_frame_get_uri(frame);
    if (!webkit_frame_is_main_frame(frame) || !uri || !std::string_view(uri).starts_with(kOwnPages)) return;
    JSCContext* context = webkit_frame_get_js_context(frame);
    JSCValue* function = jsc_value_new_function(context, "__TABULEXA_TAKE__", G_CALLBACK(take), page, nullptr,
                                                JSC_TYPE_VALUE, 2, G_TYPE_STRING, G_TYPE_STRING);
    jsc_context_set_value(context, "__TABULEXA_TAKE__", function);
    g_object_unref(function);
#ifdef TABULEXA_TESTING
    shell::web_process::define_collect(context, frame);
#endif
    g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
    shell::web_process::limit_malloc();
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_cleared),
                     nullptr);
}
