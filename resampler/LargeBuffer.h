// Storage for the buffers of a conversion (transform buffers, filter tables, delay lines, pieces of
// samples): from 16 KB to megabytes each, allocated at the start of every conversion and released at its
// end.
//
// Faulting such buffers in page by page costs about as much as converting a second of audio for every few
// megabytes; they therefore come from one stretch of address space aligned to 2 MB and marked for
// transparent huge pages where the system offers them, so that a few faults map them and the transforms
// that sweep them meet fewer TLB misses. A conversion's blocks are packed one after another in it, so
// that the system maps and clears only the huge pages their bytes need (blocks each in pages of their own
// rounded up took half as many again), and released blocks return to it, where the next conversion finds
// the same pages mapped: the first conversion of a process pays for its pages once, and no later one pays
// again. Blocks that do not fit in the stretch come straight from the system and go back to it; smaller
// blocks come from the usual heap. The filter design's long vectors (the taps, their phases, the window)
// come from here too: from the heap, whose fresh pages are small, a conversion's first design cost some
// 350 page faults more, about half a millisecond of every run of the program.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

namespace resampler {

// Under AddressSanitizer every block comes from the heap, where the sanitizer watches its bounds.
#if defined(__SANITIZE_ADDRESS__)
#define SONVEY_LARGE_BLOCKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SONVEY_LARGE_BLOCKS 0
#endif
#endif
#ifndef SONVEY_LARGE_BLOCKS
#define SONVEY_LARGE_BLOCKS 1
#endif

// Blocks of bytes on a cache line from the stretch (or the system), released with ReleaseLargeBlock and
// the same size. Throws std::bad_alloc when the system refuses.
void* AllocateLargeBlock(std::size_t bytes);
void ReleaseLargeBlock(void* block, std::size_t bytes) noexcept;
// The bytes of the stretch, which bounds what stays mapped for reuse, and the bytes of it in use now.
constexpr std::size_t kLargeBlocksKept = std::size_t{32} << 20;
std::size_t LargeBlockBytesInUse();
// The size from which blocks come from the stretch: below it the heap serves them from pages it keeps
// (larger blocks the heap maps and unmaps each time, or gives back when they were at its top).
constexpr std::size_t kLargeBlockBytes = std::size_t{16} << 10;
// Smaller blocks start on a cache line, so that the kernels' vectors of taps and samples do not straddle
// two (an unaligned table of group taps made the AVX2 set's polyphase stage a fifth slower).
constexpr std::size_t kVectorAlignment = 64;

template <class T>
class CLargeAllocator {
public:
    using value_type = T;
    CLargeAllocator() noexcept = default;
    template <class U>
    CLargeAllocator(const CLargeAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        const std::size_t bytes = n * sizeof(T);
        if (!SONVEY_LARGE_BLOCKS || bytes < kLargeBlockBytes)
            return static_cast<T*>(::operator new (bytes, std::align_val_t{kVectorAlignment}));
        return static_cast<T*>(AllocateLargeBlock(bytes));
    }
    void deallocate(T* p, std::size_t n) noexcept {
        const std::size_t bytes = n * sizeof(T);
        if (!SONVEY_LARGE_BLOCKS || bytes < kLargeBlockBytes)
            ::operator delete (p, std::align_val_t{kVectorAlignment});
        else
            ReleaseLargeBlock(p, bytes);
    }

    template <class U>
    bool operator==(const CLargeAllocator<U>&) const noexcept {
        return true;
    }
};

template <class T>
using LargeVector = std::vector<T, CLargeAllocator<T>>;

}  // namespace resampler
