#include "resampler/LargeBuffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <mutex>

namespace resampler {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t Rounded(std::size_t bytes, std::size_t unit) { return (bytes + unit - 1) / unit * unit; }

// Maps `size` bytes (a multiple of the huge page) on a huge-page boundary, marked for huge pages; null when
// the system refuses.
void* MapAligned(std::size_t size) {
    // Map a huge page more than needed, then unmap the parts before and after the aligned stretch.
    void* raw = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > start) ::munmap(raw, aligned - start);
    const std::size_t after = start + size + kHugePage - (aligned + size);
    if (after > 0) ::munmap(reinterpret_cast<void*>(aligned + size), after);
    void* block = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    ::madvise(block, size, MADV_HUGEPAGE);  // a hint: without huge pages the blocks work as well
#endif
    return block;
}

// One stretch of kLargeBlocksKept bytes of address space, mapped once, from which the blocks of every
// conversion are cut one after another (first fit, on a cache line) and to which they return. A
// conversion's blocks thus lie packed in as few huge pages as their bytes need, rather than each in pages
// of its own rounded up, and the pages that the first conversion had the system map and clear serve every
// later one, which asks for blocks of the same sizes (the contents never matter: every LargeVector
// constructs its elements). Pages never touched cost nothing. (Marking released stretches free for the
// system to take back instead made the system clear them again before the next conversion used them.)
// Blocks that do not fit come straight from the system and go back to it.
class CArena {
public:
    void* Take(std::size_t bytes) {
        std::lock_guard guard(m_lock);
        if (!m_base && !m_failed) {
            m_base = static_cast<std::uint8_t*>(MapAligned(kLargeBlocksKept));
            m_failed = !m_base;
            if (m_base) m_free.emplace(0, kLargeBlocksKept);
        }
        for (auto it = m_free.begin(); it != m_free.end(); ++it) {
            if (it->second < bytes) continue;
            const std::size_t at = it->first, left = it->second - bytes;
            m_free.erase(it);
            if (left > 0) m_free.emplace(at + bytes, left);
            m_used += bytes;
            return m_base + at;
        }
        return nullptr;
    }
    // False when the block is not the arena's.
    bool Give(void* block, std::size_t bytes) {
        std::lock_guard guard(m_lock);
        auto* p = static_cast<std::uint8_t*>(block);
        if (!m_base || p < m_base || p >= m_base + kLargeBlocksKept) return false;
        std::size_t at = static_cast<std::size_t>(p - m_base), size = bytes;
        // Joined with the free stretches on either side.
        auto next = m_free.lower_bound(at);
        if (next != m_free.end() && next->first == at + size) {
            size += next->second;
            next = m_free.erase(next);
        }
        if (next != m_free.begin()) {
            const auto before = std::prev(next);
            if (before->first + before->second == at) {
                at = before->first;
                size += before->second;
                m_free.erase(before);
            }
        }
        m_used -= bytes;
        try {
            m_free.emplace(at, size);
        } catch (...) {  // no room to note it: the stretch stays out of use
        }
        return true;
    }
    std::size_t Used() {
        std::lock_guard guard(m_lock);
        return m_used;
    }

private:
    std::mutex m_lock;
    std::uint8_t* m_base = nullptr;
    bool m_failed = false;                      // the system refused the stretch: every block is mapped alone
    std::map<std::size_t, std::size_t> m_free;  // offset -> bytes, none adjacent to another
    std::size_t m_used = 0;
};

CArena& Arena() {
    static CArena* arena = new CArena();  // never destroyed: blocks may be released during exit
    return *arena;
}

}  // namespace

std::size_t LargeBlockBytesInUse() { return Arena().Used(); }

void* AllocateLargeBlock(std::size_t bytes) {
    if (bytes > static_cast<std::size_t>(-1) - 2 * kHugePage) throw std::bad_alloc();
    if (void* block = Arena().Take(Rounded(bytes, kVectorAlignment))) return block;
    void* block = MapAligned(Rounded(bytes, kHugePage));
    if (!block) throw std::bad_alloc();
    return block;
}

void ReleaseLargeBlock(void* block, std::size_t bytes) noexcept {
    if (!block) return;
    if (Arena().Give(block, Rounded(bytes, kVectorAlignment))) return;
    ::munmap(block, Rounded(bytes, kHugePage));
}

}  // namespace resampler
