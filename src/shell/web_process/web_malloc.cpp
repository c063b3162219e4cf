#include "web_malloc.hpp"

#include <malloc.h>

namespace shell::web_process {

namespace {

// The main thread's arena and one for every other thread.
constexpr int kMallocArenas = 2;
// Fixed thresholds (glibc then stops raising them): blocks from 1 MiB on are mapped apart and
// given back when freed, and at most 4 MiB stays free at the heap's top.
constexpr int kMmapThreshold = 1 << 20;
constexpr int kTrimThreshold = 4 << 20;

}  // namespace

void limit_malloc() {
    mallopt(M_ARENA_MAX, kMallocArenas);
    mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
}

}  // namespace shell::web_process
