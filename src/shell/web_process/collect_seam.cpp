#include "collect_seam.hpp"

// Exported by JavaScriptCore for debugging and tests, not declared in its public headers.
extern "C" void JSSynchronousGarbageCollectForDebugging(JSContextRef context);

namespace shell::web_process {
namespace {

void collect(gpointer frame) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSGlobalContextRef global = webkit_frame_get_javascript_global_context(WEBKIT_FRAME(frame));
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (global) JSSynchronousGarbageCollectForDebugging(global);
}

}  // namespace

void define_collect(JSCContext* context, WebKitFrame* frame) {
    JSCValue* function = jsc_value_new_function(context, "__TABULEXA_COLLECT__", G_CALLBACK(collect),
                                                g_object_ref(frame), g_object_unref, G_TYPE_NONE, 0);
    jsc_context_set_value(context, "__TABULEXA_COLLECT__", function);
    g_object_unref(function);
}

}  // namespace shell::web_process
