#include "resampler/LargeBuffer.h"

#include <sys/mman.h>

#include <cstdint>

namespace resampler {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t Rounded(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

}  // namespace

void* AllocateLargeBlock(std::size_t bytes) {
    if (bytes > static_cast<std::size_t>(-1) - 2 * kHugePage) throw std::bad_alloc();
    const std::size_t size = Rounded(bytes);
    // Map a huge page more than needed, then unmap the parts before and after the aligned block.
    void* raw = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > start) ::munmap(raw, aligned - start);
    const std::size_t after = start + size + kHugePage - (aligned + size);
    if (after > 0) ::munmap(reinterpret_cast<void*>(aligned + size), after);
    void* block = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    ::madvise(block, size, MADV_HUGEPAGE);  // a hint: without huge pages the block works as well
#endif
    return block;
}

void ReleaseLargeBlock(void* block, std::size_t bytes) noexcept {
    if (block) ::munmap(block, Rounded(bytes));
}

}  // namespace resampler
