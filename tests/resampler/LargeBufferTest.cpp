// The large blocks of the conversions: a conversion's blocks lie packed one after another, released blocks
// come back to the next request of their size, blocks that do not fit come from the system, and blocks in
// use never overlap, whatever the threads.
#include "resampler/LargeBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

namespace {

using resampler::AllocateLargeBlock;
using resampler::LargeBlockBytesInUse;
using resampler::ReleaseLargeBlock;

constexpr std::size_t kMB = std::size_t{1} << 20;

// The blocks of one up-conversion of two channels: three filter phases, then each channel's buffers.
const std::vector<std::size_t> kConversion = {kMB, kMB, kMB, 1574400, 1574400, 200000, 200000};

std::vector<std::uint8_t*> TakeAll(const std::vector<std::size_t>& sizes) {
    std::vector<std::uint8_t*> blocks;
    for (std::size_t size : sizes) blocks.push_back(static_cast<std::uint8_t*>(AllocateLargeBlock(size)));
    return blocks;
}

void ReleaseAll(const std::vector<std::uint8_t*>& blocks, const std::vector<std::size_t>& sizes) {
    for (std::size_t i = 0; i < blocks.size(); ++i) ReleaseLargeBlock(blocks[i], sizes[i]);
}

TEST(LargeBlocks, AConversionsBlocksArePackedAndTheNextConversionGetsThemBack) {
    const std::size_t before = LargeBlockBytesInUse();
    const auto blocks = TakeAll(kConversion);
    // One after another on cache lines: the bytes of the blocks take as many huge pages as they need, not
    // a page of their own each.
    for (std::size_t i = 0; i + 1 < blocks.size(); ++i) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(blocks[i]) % resampler::kVectorAlignment, 0u);
        EXPECT_EQ(blocks[i + 1], blocks[i] + (kConversion[i] + 63) / 64 * 64) << i;
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) std::memset(blocks[i], static_cast<int>(i), kConversion[i]);
    ReleaseAll(blocks, kConversion);
    EXPECT_EQ(LargeBlockBytesInUse(), before);
    // The next conversion asks for the same sizes and finds the same, already mapped, places.
    const auto again = TakeAll(kConversion);
    EXPECT_EQ(again, blocks);
    ReleaseAll(again, kConversion);
    EXPECT_EQ(LargeBlockBytesInUse(), before);
}

TEST(LargeBlocks, ABlockLargerThanTheStretchComesFromTheSystemAndWorks) {
    const std::size_t size = resampler::kLargeBlocksKept + 12345;
    const std::size_t before = LargeBlockBytesInUse();
    auto* block = static_cast<std::uint8_t*>(AllocateLargeBlock(size));
    std::memset(block, 0xA5, size);
    EXPECT_EQ(block[size - 1], 0xA5);
    EXPECT_EQ(LargeBlockBytesInUse(), before);
    ReleaseLargeBlock(block, size);
    // The stretch is used again once the blocks in it are released.
    const auto blocks = TakeAll(kConversion);
    const auto again = TakeAll(kConversion);  // a second conversion at the same time: after the first
    EXPECT_GE(again.front(), blocks.back() + kConversion.back());
    ReleaseAll(blocks, kConversion);
    ReleaseAll(again, kConversion);
}

TEST(LargeBlocks, BlocksInUseNeverOverlapWhateverTheThreads) {
    const std::size_t before = LargeBlockBytesInUse();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) {
                // Sizes that leave gaps behind, some too large for what is left of the stretch.
                const std::size_t sizes[] = {(std::size_t{3} << 20) + 4096 * static_cast<std::size_t>(t),
                                             200000 + static_cast<std::size_t>(i) * 1000, 9 * kMB};
                std::vector<std::uint8_t*> held;
                for (std::size_t size : sizes) {
                    held.push_back(static_cast<std::uint8_t*>(AllocateLargeBlock(size)));
                    std::memset(held.back(), t * 50 + i, size);
                }
                for (std::size_t k = 0; k < held.size(); ++k) {
                    const std::size_t size = sizes[k];
                    const auto value = static_cast<std::uint8_t>(t * 50 + i);
                    ASSERT_TRUE(std::all_of(held[k], held[k] + size, [&](std::uint8_t b) { return b == value; }))
                        << "thread " << t << " round " << i << " block " << k;
                    ReleaseLargeBlock(held[k], size);
                }
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(LargeBlockBytesInUse(), before);
}

}  // namespace
