// Golden checks of the sample-rate converter: the bytes ResampleFile writes for a handful of rate pairs at
// 16 and 24 bits, pinned per kernel set, the same whatever the number of converter threads.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "ResamplerRuns.h"
#include "resampler/Kernels.h"
#include "resampler/RateConverter.h"
#include "support/GoldenChecks.h"
#include "support/TestFiles.h"

namespace {

using resampler::KernelChoice;
using testsupport::FileChecksum;
using testsupport::GoldenSignal;
using testsupport::ScratchDir;

struct KernelSetCase {
    const char* name;
    KernelChoice choice;
    int column;  // of Case::pinned
};

void PrintTo(const KernelSetCase& set, std::ostream* os) { *os << set.name; }

// The sets differ in their last bits where they fuse a multiply and an add (the AVX2 and AVX-512 sets do,
// the generic set does not) and where the FFT stage runs in double precision (AVX2 wide, AVX-512) instead
// of single. AVX2 wide and AVX-512 do the same fused arithmetic in the same order and write the same bytes.
constexpr KernelSetCase kSets[] = {
    {"generic", KernelChoice::Generic, 0},
    {"avx2", KernelChoice::Avx2, 1},
    {"avx2-wide", KernelChoice::Avx2Wide, 2},
    {"avx512", KernelChoice::Avx512, 2},
};

// Input and output at the same width; the input is GoldenSignal of a second and a bit (an odd frame count),
// seeded by the case's row. pinned holds the checksum of the whole output file for the generic set, the AVX2
// set and the double-precision sets (see kSets).
struct Case {
    int inRate, outRate, bits, channels;
    std::uint64_t pinned[3];
};

constexpr Case kCases[] = {
    {44100, 48000, 16, 2, {0xa47242c115f4e857, 0xbc6358b1a6a248db, 0xdee28f0956d1bc1b}},
    {48000, 44100, 16, 2, {0x2cde80dff7e96715, 0x42bed9db4045c3c9, 0x9ebb26f8bc866d4a}},
    {44100, 8000, 16, 2, {0x651e0b49a963300a, 0x88525b4e1cedc7e0, 0x652060767ff76335}},
    {8000, 44100, 16, 2, {0x3510bf4730c5d08b, 0xbfc8e65491032d08, 0xe3d51020ecf4d62a}},
    {22050, 96000, 16, 2, {0xe588bd743f1506db, 0x284deebd937cdf94, 0xdd9c91e45e9f159d}},
    {44100, 48000, 24, 2, {0x62219adee953f43e, 0xc1b52266f538f248, 0xf5ef361b85f689d7}},
    {48000, 44100, 24, 2, {0x3b7ebd99146421d6, 0x92ca2dbc34dd2cd2, 0xddb01ad7baf3b2b7}},
    {44100, 8000, 24, 2, {0x4893d92f0ad2bbd8, 0x52adb1184822c52b, 0x64a5e70983a8ef05}},
    {8000, 44100, 24, 2, {0x17c32efbb1449e8e, 0x7e57e9d1c7cc1b5c, 0xb9065596920306ea}},
    {22050, 96000, 24, 2, {0x1969a869f4abb32b, 0x7bbea92bde856255, 0xa844138bb43001cb}},
    // Three channels share two threads unevenly.
    {44100, 48000, 16, 3, {0x6db51aae92ca1634, 0xc4fc0dea3b2ae850, 0xcd607c77948bca37}},
    {48000, 44100, 24, 3, {0xd43c3e4ca9c7f0f2, 0x478bd46e3bc7f468, 0x52ad544367c78357}},
};

// Puts the automatic kernel choice and thread count back however the test ends.
struct RestoreConverter {
    ~RestoreConverter() {
        resampler::SelectKernels(KernelChoice::Automatic);
        resampler::SetConverterThreads(0);
    }
};

class GoldenOutput : public ::testing::TestWithParam<KernelSetCase> {};

TEST_P(GoldenOutput, EveryRatePairGivesItsPinnedBytesOnEveryThreadCount) {
    const KernelSetCase& set = GetParam();
    RestoreConverter restore;
    // The generic set runs everywhere; the others where the processor has their instructions.
    if (!resampler::SelectKernels(set.choice)) GTEST_SKIP() << "this processor cannot run the " << set.name << " set";
    ASSERT_STREQ(resampler::Kernels().name, set.name);
    ScratchDir dir;
    for (std::size_t row = 0; row < std::size(kCases); ++row) {
        const Case& c = kCases[row];
        const std::string in = dir.file("in.wav"), out = dir.file("out.wav");
        const auto frames = static_cast<std::size_t>(c.inRate) + 777;
        testsupport::WriteTestWavAtWidth(in, c.inRate, c.channels, c.bits,
                                         GoldenSignal(frames, c.channels, c.bits, static_cast<std::uint32_t>(row + 1)));
        // One thread, then every count up to one per channel: each channel's work is its own, so the
        // bytes may not change.
        for (int threads = 1; threads <= c.channels; ++threads) {
            const std::string what = std::to_string(c.inRate) + " -> " + std::to_string(c.outRate) + " Hz, " +
                                     std::to_string(c.bits) + " bits, " + std::to_string(c.channels) +
                                     " channels, kernel set " + set.name + ", " + std::to_string(threads) +
                                     " thread(s)";
            resampler::SetConverterThreads(threads);
            ASSERT_EQ(resamplertest::Resample(in, out, c.outRate, c.channels, c.bits / 8), 1) << what;
            EXPECT_GOLDEN(FileChecksum(out), c.pinned[set.column], what);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(KernelSets, GoldenOutput, ::testing::ValuesIn(kSets),
                         [](const ::testing::TestParamInfo<KernelSetCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

}  // namespace
