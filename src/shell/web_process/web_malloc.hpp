// The C heap of the web process: few arenas, and freed memory given back to the system.
#pragma once

namespace shell::web_process {

/**
 * Sets the C heap up for the allocations made from now on: threads share two arenas instead of
 * taking one each, and fixed thresholds keep large blocks mapped apart and little free memory at
 * the heap's top. A media player's threads (the dashboard's clip) each took an arena and kept
 * their freed memory there; and once a large block had been freed, glibc raised its thresholds
 * so far that tens of MiB stayed free in the heap.
 */
void limit_malloc();

}  // namespace shell::web_process
