// The doublings and halvings around the two-stage conversion: each half-band filter passes its band flat
// and stops its images or aliases by 170 dB, and a chain of them, fed in pieces of any size, gives the plain
// convolution of the full filters with its input, late by the delay the output rule drops.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "resampler/HalvingStages.h"
#include "resampler/Kernels.h"

namespace {

using resampler::CHalvingChain;
using resampler::HalfbandFilter;

// The full filter h[0 .. 2c] of a half-band filter, its zeros put back.
std::vector<long double> FullTaps(const HalfbandFilter& f) {
    std::vector<long double> h(static_cast<std::size_t>(2 * f.centre + 1), 0.0L);
    h[static_cast<std::size_t>(f.centre)] = f.centreTap;
    for (int j = 0; j < f.centre; ++j) {
        h[static_cast<std::size_t>(2 * j + 1)] = f.taps[static_cast<std::size_t>(j)];
        h[static_cast<std::size_t>(2 * f.centre - 2 * j - 1)] = f.taps[static_cast<std::size_t>(j)];
    }
    return h;
}

// |H(f)| of the filter at its rate.
double Response(const std::vector<long double>& h, double f, int rate) {
    long double re = 0, im = 0;
    for (std::size_t k = 0; k < h.size(); ++k) {
        const long double w = 2 * M_PIl * f * static_cast<long double>(k) / rate;
        re += h[k] * std::cos(w);
        im -= h[k] * std::sin(w);
    }
    return static_cast<double>(std::sqrt(re * re + im * im));
}

struct FilterCase {
    int rate;
    double passEdge, gain;
};

class HalfbandFilters : public ::testing::TestWithParam<FilterCase> {};

TEST_P(HalfbandFilters, PassTheBandFlatAndStopTheRestBy170dB) {
    const FilterCase& c = GetParam();
    const HalfbandFilter f(c.rate, c.passEdge, c.gain);
    ASSERT_GT(f.centre, 0);
    EXPECT_EQ(f.centre % 2, 0);
    EXPECT_DOUBLE_EQ(f.centreTap, c.gain / 2);
    const std::vector<long double> h = FullTaps(f);
    const double stopEdge = c.rate / 2.0 - c.passEdge;
    double worstPass = 0, worstStop = 0;
    for (int i = 0; i <= 400; ++i) {
        const double pass = c.passEdge * i / 400, stop = stopEdge + (c.rate / 2.0 - stopEdge) * i / 400;
        worstPass = std::max(worstPass, std::fabs(Response(h, pass, c.rate) / c.gain - 1));
        worstStop = std::max(worstStop, Response(h, stop, c.rate) / c.gain);
    }
    EXPECT_LT(worstPass, 1e-8);
    EXPECT_LT(20 * std::log10(worstStop), -169.0);
}

INSTANTIATE_TEST_SUITE_P(Rates, HalfbandFilters,
                         ::testing::Values(FilterCase{96000, 22150, 2}, FilterCase{96000, 22150, 1},
                                           FilterCase{48000, 11125, 2}, FilterCase{192000, 11125, 2},
                                           FilterCase{88200, 4100, 1}));

// The reference: the input zero-stuffed and filtered by each full filter (doubling), or filtered and every
// second sample kept (halving), in long double.
std::vector<long double> Reference(const std::vector<HalfbandFilter>& filters, bool up, std::vector<long double> x) {
    for (const HalfbandFilter& f : filters) {
        const std::vector<long double> h = FullTaps(f);
        std::vector<long double> u = x;
        if (up) {
            u.assign(2 * x.size(), 0.0L);
            for (std::size_t i = 0; i < x.size(); ++i) u[2 * i] = x[i];
        }
        std::vector<long double> y(up ? u.size() : u.size() / 2, 0.0L);
        for (std::size_t n = 0; n < y.size(); ++n) {
            const std::size_t at = up ? n : 2 * n;
            for (std::size_t k = 0; k < h.size() && k <= at; ++k) y[n] += h[k] * u[at - k];
        }
        x = y;
    }
    return x;
}

struct ChainCase {
    int inRate, outRate, halvings;
};

class HalvingChains : public ::testing::TestWithParam<ChainCase> {};

TEST_P(HalvingChains, InPiecesOfAnySizeGiveTheFullFiltersConvolution) {
    const ChainCase& c = GetParam();
    const bool up = c.inRate < c.outRate;
    const std::vector<HalfbandFilter> filters = resampler::HalvingFilters(c.inRate, c.outRate, c.halvings);
    ASSERT_EQ(filters.size(), static_cast<std::size_t>(c.halvings));
    CHalvingChain chain(&filters, up ? CHalvingChain::Use::Up : CHalvingChain::Use::Down);
    const int factor = chain.Factor();
    // Pieces below, at and above the chain's own piece, each a whole number of the factor's frames.
    const std::int64_t pieces[] = {factor, 37 * factor, resampler::kHalvingPiece,
                                   3 * resampler::kHalvingPiece + factor};
    std::int64_t total = 0;
    for (std::int64_t n : pieces) total += n;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> uniform(-0.5, 0.5);
    std::vector<double> x(static_cast<std::size_t>(total));
    for (double& v : x) v = uniform(random);
    std::vector<double> y(up ? x.size() * factor : x.size() / factor);
    std::int64_t at = 0;
    for (std::int64_t n : pieces) {
        if (up)
            chain.Up(x.data() + at, n, y.data() + at * factor);
        else
            chain.Down(x.data() + at, n, y.data() + at / factor);
        at += n;
    }
    const std::vector<long double> expected = Reference(filters, up, std::vector<long double>(x.begin(), x.end()));
    ASSERT_EQ(expected.size(), y.size());
    double worst = 0;
    for (std::size_t i = 0; i < y.size(); ++i)
        worst = std::max(worst, std::fabs(y[i] - static_cast<double>(expected[i])));
    EXPECT_LT(worst, 1e-13);
}

INSTANTIATE_TEST_SUITE_P(Pairs, HalvingChains,
                         ::testing::Values(ChainCase{44100, 96000, 1}, ChainCase{22050, 192000, 3},
                                           ChainCase{96000, 44100, 1}, ChainCase{88200, 8000, 3}));

// Converting down, the lead and the filters' delay make whole output frames, so that the output rule drops
// the delay exactly.
TEST(HalvingChains, DownLeadMakesTheDelayWholeOutputFrames) {
    for (const auto& [inRate, outRate, halvings] :
         {ChainCase{96000, 44100, 1}, ChainCase{88200, 8000, 3}, ChainCase{192000, 12000, 3}}) {
        const std::vector<HalfbandFilter> filters = resampler::HalvingFilters(inRate, outRate, halvings);
        const std::int64_t lead = resampler::HalvingLead(filters, inRate, outRate);
        EXPECT_GE(lead, 0);
        EXPECT_LT(lead, inRate / std::gcd(inRate, outRate));
        EXPECT_EQ((resampler::HalvingDelay(filters, inRate) + lead) * outRate % inRate, 0) << inRate << " " << outRate;
    }
}

}  // namespace
