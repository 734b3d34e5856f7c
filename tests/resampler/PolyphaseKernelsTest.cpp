// The polyphase stage of every kernel set against a plain sum over the phase tables, output by output,
// on runs that end at the output limit, at the line's last position, inside a cycle of the phase table
// and before the first cycle is complete; with the states they leave for the next run.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "resampler/KaiserFilter.h"
#include "resampler/Kernels.h"
#include "tests/resampler/Noise.h"

using resampler::KernelChoice;

using resamplertest::Noise;

namespace {

constexpr KernelChoice kChoices[] = {KernelChoice::Generic, KernelChoice::Avx2, KernelChoice::Avx2Wide,
                                     KernelChoice::Automatic};

struct Restore {
    ~Restore() { resampler::SelectKernels(KernelChoice::Automatic); }
};

// The output of phase-table entry r from line position b, summed in long double.
double PlainSum(const resampler::PolyphaseFilter& poly, int r, const std::vector<double>& y, std::int64_t b) {
    long double sum = 0;
    for (int j = 0; j < poly.M; ++j)
        sum += static_cast<long double>(poly.taps[static_cast<std::size_t>(poly.phase[r]) * poly.stride + j]) *
               y[static_cast<std::size_t>(b + j)];
    return static_cast<double>(sum);
}

// A run as ConvertDown makes one: (r, b) is where it starts, most and last where it must stop.
struct DownRun {
    int inRate, outRate;
    int r;
    std::int64_t b, most, last;
};

class DownPolyphase : public ::testing::TestWithParam<DownRun> {};

TEST_P(DownPolyphase, EveryKernelSetGivesThePlainSums) {
    const DownRun c = GetParam();
    resampler::DownDesign d;
    ASSERT_TRUE(resampler::DesignDown(c.inRate, c.outRate, d));
    resampler::LargeVector<double> fftTaps;
    resampler::PolyphaseFilter poly;
    resampler::MakeDownFilters(d, fftTaps, poly);
    const int T = static_cast<int>(poly.phase.size());
    const std::vector<double> y = Noise(static_cast<std::size_t>(c.last + poly.stride + 1), 2);

    // The reference: the outputs and the state after them.
    std::vector<double> expected;
    int r = c.r;
    std::int64_t b = c.b;
    while (static_cast<std::int64_t>(expected.size()) < c.most && b <= c.last) {
        expected.push_back(PlainSum(poly, r, y, b));
        b += poly.advance[r];
        r = (r + 1) % T;
    }
    ASSERT_FALSE(expected.empty());

    Restore restore;
    for (KernelChoice choice : kChoices) {
        if (!resampler::SelectKernels(choice)) continue;
        SCOPED_TRACE(resampler::Kernels().name);
        // One slot past the run's outputs shows a write beyond them.
        std::vector<double> out(expected.size() + 1, 7.0);
        resampler::PolyphaseRun run = {poly.taps.data(),    poly.stride, poly.M,   poly.phase.data(),
                                       poly.advance.data(), T,           y.data(), nullptr,
                                       out.data(),          1,           c.most,   c.last};
        int rr = c.r;
        std::int64_t bb = c.b;
        ASSERT_EQ(resampler::Kernels().polyphase(run, rr, bb), static_cast<std::int64_t>(expected.size()));
        EXPECT_EQ(rr, r);
        EXPECT_EQ(bb, b);
        for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_NEAR(out[i], expected[i], 1e-14) << i;
        EXPECT_EQ(out.back(), 7.0);
    }
}

// 48 -> 44.1 kHz has 49 entries of 34 taps (two in the last run of eight), 32 -> 24 kHz one entry of 36
// (four in the last run), 44.1 -> 8 kHz 40 entries of 46, 44.1 -> 22.05 kHz one tap.
INSTANTIATE_TEST_SUITE_P(Runs, DownPolyphase,
                         ::testing::Values(DownRun{48000, 44100, 0, 0, 1 << 20, 131072},  // a whole block
                                           DownRun{48000, 44100, 17, 5, 1 << 20, 40000},  // from inside a cycle
                                           DownRun{48000, 44100, 3, 2, 1000, 131072},     // stopped by most
                                           DownRun{48000, 44100, 48, 1, 30, 131072},      // less than a cycle
                                           DownRun{48000, 44100, 5, 0, 1 << 20, 100},     // less than a cycle
                                           DownRun{32000, 24000, 0, 0, 1 << 20, 64000},
                                           DownRun{44100, 8000, 11, 3, 1 << 20, 88200},
                                           DownRun{44100, 22050, 0, 1, 1 << 20, 65535}),
                         [](const ::testing::TestParamInfo<DownRun>& info) {
                             const DownRun& c = info.param;
                             return std::to_string(c.inRate) + "to" + std::to_string(c.outRate) + "from" +
                                    std::to_string(c.r) + "most" + std::to_string(c.most) + "last" +
                                    std::to_string(c.last);
                         });

// A grouped run as ConvertUp makes one: count outputs from group g and frame m.
struct UpRun {
    int inRate, outRate;
    int g;
    std::int64_t m, count;
};

class UpPolyphase : public ::testing::TestWithParam<UpRun> {};

TEST_P(UpPolyphase, EveryKernelSetGivesThePlainSums) {
    const UpRun c = GetParam();
    resampler::UpDesign u;
    ASSERT_TRUE(resampler::DesignUp(c.inRate, c.outRate, u));
    resampler::LargeVector<double> fftTaps;
    resampler::PolyphaseFilter poly;
    resampler::MakeUpFilters(u, fftTaps, poly);
    resampler::PolyphaseGroups groups;
    ASSERT_TRUE(resampler::MakePolyphaseGroups(poly, groups));
    const int T = static_cast<int>(poly.phase.size());

    // The reference walks the phase table from the group's first entry.
    std::vector<double> expected;
    std::int64_t m = c.m;
    int r = (c.g * 8) % T;
    const std::vector<double> y = Noise(static_cast<std::size_t>(c.m + c.count + groups.width + 8), 3);
    for (std::int64_t n = 0; n < c.count; ++n) {
        expected.push_back(PlainSum(poly, r, y, m));
        m += poly.advance[r];
        r = (r + 1) % T;
    }
    const int g = static_cast<int>((c.g + c.count / 8) % groups.groups);

    Restore restore;
    for (KernelChoice choice : kChoices) {
        if (!resampler::SelectKernels(choice)) continue;
        SCOPED_TRACE(resampler::Kernels().name);
        std::vector<double> out(expected.size() + 1, 7.0);
        resampler::PolyphaseGroupRun run = {groups.taps.data(), groups.advance.data(),
                                            groups.groups,      groups.width,
                                            y.data(),           nullptr,
                                            out.data(),         c.count};
        int gg = c.g;
        std::int64_t mm = c.m;
        resampler::Kernels().polyphaseGroups(run, gg, mm);
        EXPECT_EQ(gg, g);
        EXPECT_EQ(mm, m);
        for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_NEAR(out[i], expected[i], 1e-14) << i;
        EXPECT_EQ(out.back(), 7.0);
    }
}

// 44.1 -> 48 kHz cycles through 60 groups of width 13; 22.05 -> 44.1 kHz has one group of width 28.
INSTANTIATE_TEST_SUITE_P(Runs, UpPolyphase,
                         ::testing::Values(UpRun{44100, 48000, 0, 0, 3072},  // a piece
                                           UpRun{44100, 48000, 37, 4, 3072},
                                           UpRun{44100, 48000, 59, 2, 24},      // less than a cycle
                                           UpRun{44100, 48000, 5, 1, 480 * 9},  // whole cycles, more than 8
                                           UpRun{22050, 44100, 0, 3, 2048}, UpRun{8000, 44100, 3, 0, 4096},
                                           // groups past the last whole four, after runs from inside a cycle
                                           UpRun{44100, 48000, 11, 3, 3072 + 24}, UpRun{22050, 44100, 0, 1, 40},
                                           UpRun{11025, 96000, 7, 2, 4096 + 8}),
                         [](const ::testing::TestParamInfo<UpRun>& info) {
                             const UpRun& c = info.param;
                             return std::to_string(c.inRate) + "to" + std::to_string(c.outRate) + "group" +
                                    std::to_string(c.g) + "count" + std::to_string(c.count);
                         });

}  // namespace
