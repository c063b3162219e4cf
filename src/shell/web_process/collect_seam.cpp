#include "collect_seam.hpp"

#include <JavaScriptCore/JavaScript.h>

// Exported by JavaScriptCore for debugging and tests, not declared in its public headers.
extern "C" void JSSynchronousGarbageCollectForDebugging(JSContextRef context);
extern "C" JSObjectRef JSGetMemoryUsageStatistics(JSContextRef context);

namespace shell::web_process {
namespace {

JSGlobalContextRef global_of(gpointer frame) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSGlobalContextRef global = webkit_frame_get_javascript_global_context(WEBKIT_FRAME(frame));
    G_GNUC_END_IGNORE_DEPRECATIONS
    return global;
}

void collect(gpointer frame) {
    if (JSGlobalContextRef global = global_of(frame)) JSSynchronousGarbageCollectForDebugging(global);
}

// The engine's figures of the heap as JSON (heapSize, heapCapacity, objectCount, ...); the
// returned string is taken over by the caller's value.
char* heap_figures(gpointer frame) {
    JSGlobalContextRef global = global_of(frame);
    if (!global) return g_strdup("null");
    JSStringRef json = JSValueCreateJSONString(global, JSGetMemoryUsageStatistics(global), 0, nullptr);
    if (!json) return g_strdup("null");
    const size_t size = JSStringGetMaximumUTF8CStringSize(json);
    char* text = static_cast<char*>(g_malloc(size));
    JSStringGetUTF8CString(json, text, size);
    JSStringRelease(json);
    return text;
}

void define(JSCContext* context, WebKitFrame* frame, const char* name, GCallback callback, GType returns) {
    JSCValue* function = jsc_value_new_function(context, name, callback, g_object_ref(frame), g_object_unref, returns, 0);
    jsc_context_set_value(context, name, function);
    g_object_unref(function);
}

}  // namespace

void define_collect(JSCContext* context, WebKitFrame* frame) {
    define(context, frame, "__TABULEXA_COLLECT__", G_CALLBACK(collect), G_TYPE_NONE);
    define(context, frame, "__TABULEXA_HEAP__", G_CALLBACK(heap_figures), G_TYPE_STRING);
}

}  // namespace shell::web_process
