// The large blocks of the conversions: released blocks come back to the next request of their size, the
// kept bytes stay within their bound, and a kept block works like a fresh one.
#include "resampler/LargeBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

using resampler::AllocateLargeBlock;
using resampler::KeptLargeBlockBytes;
using resampler::ReleaseLargeBlock;

// Sizes no conversion of the other tests asks for, so that their kept blocks do not get in the way.
constexpr std::size_t kOdd = (std::size_t{13} << 20) + 12345;

TEST(LargeBlocks, AReleasedBlockServesTheNextRequestOfItsSize) {
    auto* first = static_cast<unsigned char*>(AllocateLargeBlock(kOdd));
    std::memset(first, 0x5A, kOdd);
    ReleaseLargeBlock(first, kOdd);
    auto* again = static_cast<unsigned char*>(AllocateLargeBlock(kOdd));
    EXPECT_EQ(again, first);
    // Usable to its last byte.
    std::memset(again, 0xA5, kOdd);
    EXPECT_EQ(again[kOdd - 1], 0xA5);
    ReleaseLargeBlock(again, kOdd);
}

TEST(LargeBlocks, TheKeptBytesStayWithinTheirBound) {
    std::vector<void*> blocks;
    for (int i = 0; i < 4; ++i) blocks.push_back(AllocateLargeBlock(kOdd));
    for (void* b : blocks) ReleaseLargeBlock(b, kOdd);
    EXPECT_LE(KeptLargeBlockBytes(), resampler::kLargeBlocksKept);
    // Blocks that were not kept went back to the system; those kept are handed out again, each once.
    std::vector<void*> again;
    for (int i = 0; i < 4; ++i) again.push_back(AllocateLargeBlock(kOdd));
    for (std::size_t i = 0; i < again.size(); ++i)
        for (std::size_t j = i + 1; j < again.size(); ++j) EXPECT_NE(again[i], again[j]);
    for (void* b : again) ReleaseLargeBlock(b, kOdd);
}

TEST(LargeBlocks, ThreadsTakeAndReleaseBlocksAtOnce) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            const std::size_t size = (std::size_t{3} << 20) + 4096 * static_cast<std::size_t>(t);
            for (int i = 0; i < 50; ++i) {
                auto* b = static_cast<unsigned char*>(AllocateLargeBlock(size));
                b[0] = static_cast<unsigned char>(t);
                b[size - 1] = static_cast<unsigned char>(i);
                EXPECT_EQ(b[0], t);
                ReleaseLargeBlock(b, size);
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_LE(KeptLargeBlockBytes(), resampler::kLargeBlocksKept);
}

}  // namespace
