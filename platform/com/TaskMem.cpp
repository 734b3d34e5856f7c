/*
 * Puts the task allocator on malloc and free with a process-wide count of live blocks, which a
 * realloc of an existing block leaves alone.
 */
#include "platform/com/TaskMem.h"

#include <atomic>
#include <cstdlib>

namespace {
std::atomic<long> g_liveBlocks{0};
}

void* CoTaskMemAlloc(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (p) ++g_liveBlocks;
    return p;
}

void* CoTaskMemRealloc(void* block, std::size_t size) {
    if (!block) return CoTaskMemAlloc(size);
    // With a size of 0, realloc might free the block while it still counts as live.
    return std::realloc(block, size ? size : 1);
}

void CoTaskMemFree(void* block) {
    if (!block) return;
    --g_liveBlocks;
    std::free(block);
}

namespace com {
long TaskMemLiveBlocks() { return g_liveBlocks.load(); }
}  // namespace com
