#include "resampler/LargeBuffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <utility>
#include <vector>

namespace resampler {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t Rounded(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

// Released blocks kept for the next conversion, which asks for blocks of the same sizes: it takes them
// without the system mapping and clearing their pages again. Their contents never matter: every
// LargeVector constructs its elements. (Marking them free for the system to take back instead made the
// system clear them again before the next conversion used them.)
class CKeptBlocks {
public:
    void* Take(std::size_t size) {
        std::lock_guard guard(m_lock);
        // The last kept of the size, whose pages are the likeliest to be in the caches still.
        const auto it =
            std::find_if(m_blocks.rbegin(), m_blocks.rend(), [&](const auto& b) { return b.second == size; });
        if (it == m_blocks.rend()) return nullptr;
        void* block = it->first;
        m_bytes -= size;
        m_blocks.erase(std::next(it).base());
        return block;
    }
    // False when the block is not kept (the caller unmaps it).
    bool Keep(void* block, std::size_t size) {
        std::lock_guard guard(m_lock);
        if (m_bytes + size > kLargeBlocksKept) return false;
        m_blocks.emplace_back(block, size);
        m_bytes += size;
        return true;
    }
    std::size_t Bytes() {
        std::lock_guard guard(m_lock);
        return m_bytes;
    }

private:
    std::mutex m_lock;
    std::vector<std::pair<void*, std::size_t>> m_blocks;
    std::size_t m_bytes = 0;
};

CKeptBlocks& Kept() {
    static CKeptBlocks* kept = new CKeptBlocks();  // never destroyed: blocks may be released during exit
    return *kept;
}

}  // namespace

std::size_t KeptLargeBlockBytes() { return Kept().Bytes(); }

void* AllocateLargeBlock(std::size_t bytes) {
    if (bytes > static_cast<std::size_t>(-1) - 2 * kHugePage) throw std::bad_alloc();
    const std::size_t size = Rounded(bytes);
    if (void* block = Kept().Take(size)) return block;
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
    if (!block) return;
    try {
        if (Kept().Keep(block, Rounded(bytes))) return;
    } catch (...) {  // no room to note it: the block goes back to the system
    }
    ::munmap(block, Rounded(bytes));
}

}  // namespace resampler
