// The COM task allocator: memory handed across interfaces (media types, format blocks, strings) is
// allocated here by the callee and freed here by the caller.
#pragma once

#include <cstddef>

#include "platform/win32/WinTypes.h"

// Null when the block cannot be had; a size of 0 gives a valid block of its own.
WINAPI_EXPORT void* CoTaskMemAlloc(std::size_t size);
WINAPI_EXPORT void* CoTaskMemRealloc(void* block, std::size_t size);
// Null is ignored.
WINAPI_EXPORT void CoTaskMemFree(void* block);

namespace com {
// Blocks given out and not yet freed, in the whole process (for leak checks in tests).
WINAPI_EXPORT long TaskMemLiveBlocks();
}  // namespace com
