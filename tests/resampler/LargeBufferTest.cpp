// The large blocks of the conversions: a conversion's blocks lie packed one after another, released blocks
// come back to the next request of their size, blocks that do not fit come from the system, and blocks in
// use never overlap, whatever the threads.
#include "resampler/LargeBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

// The first conversion of a process, as a user's run of the program is: in a process of its own (the death
// test's "threadsafe" style runs the statement in a fresh run of this program), since the conversions of
// earlier tests keep their filters' blocks and leave the stretch in pieces. The child exits 0 only when every
// check holds, and names the one that failed.
void CheckAConversionsBlocksArePackedAndComeBack() {
    const auto fail = [](const char* what, std::size_t i) {
        std::fprintf(stderr, "%s (block %zu)\n", what, i);
        std::exit(1);
    };
    if (LargeBlockBytesInUse() != 0) fail("the stretch is in use before the first conversion", 0);
    const auto blocks = TakeAll(kConversion);
    // One after another on cache lines: the bytes of the blocks take as many huge pages as they need, not
    // a page of their own each.
    for (std::size_t i = 0; i + 1 < blocks.size(); ++i) {
        if (reinterpret_cast<std::uintptr_t>(blocks[i]) % resampler::kVectorAlignment != 0) fail("not aligned", i);
        if (blocks[i + 1] != blocks[i] + (kConversion[i] + 63) / 64 * 64) fail("not packed after the block before", i);
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) std::memset(blocks[i], static_cast<int>(i), kConversion[i]);
    ReleaseAll(blocks, kConversion);
    if (LargeBlockBytesInUse() != 0) fail("bytes still in use after the release", 0);
    // The next conversion asks for the same sizes and finds the same, already mapped, places.
    const auto again = TakeAll(kConversion);
    for (std::size_t i = 0; i < blocks.size(); ++i)
        if (again[i] != blocks[i]) fail("the next conversion got another place", i);
    ReleaseAll(again, kConversion);
    if (LargeBlockBytesInUse() != 0) fail("bytes still in use after the second release", 0);
    std::exit(0);
}

TEST(LargeBlocks, AConversionsBlocksArePackedAndTheNextConversionGetsThemBack) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(CheckAConversionsBlocksArePackedAndComeBack(), ::testing::ExitedWithCode(0), "^$");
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
