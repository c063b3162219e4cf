// Test builds only: __TABULEXA_COLLECT__() in our pages runs a full collection of the page's heap
// at once, so that a memory reading holds what the page keeps, not what the collector has not
// reached yet (its timing is the engine's own: the same day's readings otherwise move by 100 MiB);
// __TABULEXA_HEAP__() gives the engine's figures of that heap as JSON (live bytes, objects).
#pragma once

#include <webkit2/webkit-web-extension.h>

namespace shell::web_process {

void define_collect(JSCContext* context, WebKitFrame* frame);

}  // namespace shell::web_process
