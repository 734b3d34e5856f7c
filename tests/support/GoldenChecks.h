// Golden checks: outputs pinned by a checksum of their bytes, with the input they are made from. The input
// comes from integer arithmetic alone, so that no library's sine or random distribution can change it; a
// check that fails prints the case, both checksums and the command that re-pins it.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// The 64-bit FNV-1a hash of a byte string.
std::uint64_t Fnv1a64(const std::vector<std::uint8_t>& bytes);
// The hash of a whole file's bytes.
std::uint64_t FileChecksum(const std::string& path);

// Interleaved samples at `bits` bits' own scale (8, 16 or 24; 8-bit ones signed): on every channel a sweep
// at half of full scale whose frequency rises linearly from near 0 to 0.45 of the sample rate over the
// frames, channel c a quarter period ahead of channel c - 1, plus white noise at 1/32 of full scale. The
// same seed gives the same samples on every compiler and library.
std::vector<std::int32_t> GoldenSignal(std::size_t frames, int channels, int bits, std::uint32_t seed);

// Success when actual is the pinned value; otherwise the message names the case, both values and the
// sed command that re-pins it in `sourceFile`. The expressions' text (the first four) is not shown.
::testing::AssertionResult MatchesGolden(const char*, const char*, const char*, const char*, std::uint64_t actual,
                                         std::uint64_t expected, const std::string& what, const char* sourceFile);

}  // namespace testsupport

// A golden check of the test file it is written in: the checksum `actual` against the pinned `expected`.
#define EXPECT_GOLDEN(actual, expected, what) \
    EXPECT_PRED_FORMAT4(::testsupport::MatchesGolden, actual, expected, what, __FILE__)
