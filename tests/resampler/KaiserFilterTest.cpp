// Kaiser-window filter design: constants, Bessel function, taps and the worked designs.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "resampler/KaiserFilter.h"
#include "resampler/RateConverter.h"

using namespace resampler;

namespace {

// I0(x) = (1/π)∫_0^π e^(x·cos θ) dθ by the trapezoid rule, which converges geometrically for a smooth
// periodic integrand: an evaluation independent of the power series.
double BesselI0ByIntegral(double x) {
    const int n = 400;
    long double sum = 0;
    for (int i = 0; i <= n; ++i) {
        // The two end points count half, so the 401 samples weigh 400 together and dividing by n
        // gives the mean. At x = 0 each exponential is 1, the sum is 400 and the result is 1.
        const long double w = (i == 0 || i == n) ? 0.5L : 1.0L;
        sum += w * std::exp(static_cast<long double>(x) * std::cos(static_cast<long double>(M_PI) * i / n));
    }
    return static_cast<double>(sum / n);
}

TEST(KaiserFilter, DesignConstants) {
    // 170 dB takes the branch above 50 dB: 0.1102·(170 - 8.7) = 17.77526. Below, 21 dB gives β =
    // 0, a rectangular window, and 40 dB the middle branch with 40 - 21 = 19.
    EXPECT_NEAR(KaiserBeta(170.0), 17.77526, 1e-12);
    EXPECT_DOUBLE_EQ(KaiserLengthFactor(170.0), 11.284818941504179);
    EXPECT_EQ(KaiserBeta(21.0), 0.0);
    EXPECT_DOUBLE_EQ(KaiserLengthFactor(20.0), 0.9222);
    EXPECT_NEAR(KaiserBeta(40.0), 0.5842 * std::pow(19.0, 0.4) + 0.07886 * 19.0, 1e-15);
}

TEST(KaiserFilter, BesselI0IsAccurateToDoublePrecisionUpTo18) {
    EXPECT_EQ(BesselI0(0.0), 1.0);
    EXPECT_DOUBLE_EQ(BesselI0(1.0), 1.2660658777520082);
    // The last step is 48·0.37 = 17.76, next to the β of 17.77526 that the 170 dB designs pass to
    // BesselI0.
    for (double x = 0.0; x <= 18.0; x += 0.37) {
        const double want = BesselI0ByIntegral(x);
        // The bound is relative, because I0 grows from 1 into the millions over this range.
        EXPECT_NEAR(BesselI0(x), want, 4e-16 * want) << x;
        EXPECT_EQ(BesselI0(-x), BesselI0(x));
    }
}

TEST(KaiserFilter, TapsAreASymmetricLowPassWithTheirGain) {
    const int N = 1001;
    std::vector<float> taps(N);
    const double beta = KaiserBeta(170.0);
    WindowedSincTaps(taps.data(), N, 4000.0, 44100.0, 3.0, beta, BesselI0(beta));
    // An odd N leaves tap 500 without a partner, so the loop ends with the pair 499 and 501.
    // Mirrored taps must be equal to the bit.
    for (int i = 0; i < N / 2; ++i) ASSERT_EQ(taps[i], taps[N - 1 - i]);
    // At the centre the sinc and the window are both 1, which leaves gain·2·fc/fs = 3·8000/44100,
    // about 0.544.
    EXPECT_FLOAT_EQ(taps[N / 2], static_cast<float>(3.0 * 2.0 * 4000.0 / 44100.0));
    // The sum of the taps is the gain at 0 Hz.
    EXPECT_NEAR(std::accumulate(taps.begin(), taps.end(), 0.0), 3.0, 1e-5);
    // The end taps carry the window's edge value 1/I0(β).
    EXPECT_LT(std::fabs(taps[0]), 1e-6);
}

// The worked designs: osf, the FFT stage, the polyphase stage and the delay of all five conversions.
struct DownCase {
    int inRate, outRate, osf;
    long long fs1;
    int N;
    double df, fc1;
    long long fs2, df2;
    double fc2;
    int N2;
    long long P;
    int M;
    long long S, D;
};

TEST(KaiserFilter, WorkedDownDesigns) {
    // The rows fill the fields by position. In the first, fs2 = 49·144000 = 7056000, and S =
    // 7056000/44100 = 160 steps of that grid separate two outputs.
    const DownCase cases[] = {
        {48000, 44100, 3, 144000, 65535, 24.7965, 22037.6017, 7056000, 48000, 48000, 1659, 49, 34, 160, 10040},
        {44100, 22050, 1, 44100, 65535, 7.59393, 11021.2030, 44100, 0, 0, 1, 1, 1, 2, 16384},
        {44100, 8000, 2, 88200, 65535, 15.1879, 3992.4061, 3528000, 22050, 33075, 1807, 40, 46, 441, 2974},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.inRate << " -> " << c.outRate);
        DownDesign d;
        ASSERT_TRUE(DesignDown(c.inRate, c.outRate, d));
        EXPECT_EQ(d.osf, c.osf);
        EXPECT_EQ(d.fs1, c.fs1);
        EXPECT_EQ(d.fft.N, c.N);
        EXPECT_EQ(d.fft.L, 131072);
        // A block convolved with the filter spans N + B - 1 = 131070 samples, which fits L =
        // 131072 without wrapping round.
        EXPECT_EQ(d.fft.B, 65536);
        EXPECT_NEAR(d.fft.df, c.df, 5e-5);
        // The FFT cutoff lies half a transition below half the output rate: 22050 - 24.7965/2 =
        // 22037.6017. The table holds rounded decimals, hence the tolerance.
        EXPECT_NEAR(d.fc1, c.fc1, 5e-5);
        EXPECT_EQ(d.fs2, c.fs2);
        // With osf 1 the second stage is a single tap and has no transition band, so the zeros in
        // that row are placeholders and are not compared.
        if (c.osf > 1) {
            EXPECT_EQ(d.df2, c.df2);
            EXPECT_DOUBLE_EQ(d.fc2, c.fc2);
        }
        EXPECT_EQ(d.N2, c.N2);
        EXPECT_EQ(d.P, c.P);
        EXPECT_EQ(d.M, c.M);
        EXPECT_EQ(d.S, c.S);
        EXPECT_EQ(d.D, c.D);
    }
}

// Going up, the polyphase stage comes first and carries the suffix 1, while the FFT stage follows
// at fs2. This is the reverse of DownCase.
struct UpCase {
    int inRate, outRate, osf;
    long long fs2;
    int N;
    double df, fc2;
    long long fs1, df1;
    double fc1;
    int N1;
    long long P;
    int M;
    long long S;
    int tableLength, F0;
    long long D;
};

TEST(KaiserFilter, WorkedUpDesigns) {
    const UpCase cases[] = {
        {44100, 48000, 3, 144000, 65535, 24.7965, 22050, 7056000, 49950, 47025, 1595, 160, 10, 49, 480, 5, 10922},
        {22050, 44100, 1, 44100, 65535, 7.59393, 11025, 44100, 11025, 16537.5, 47, 2, 24, 1, 2, 12, 32767},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.inRate << " -> " << c.outRate);
        UpDesign u;
        ASSERT_TRUE(DesignUp(c.inRate, c.outRate, u));
        EXPECT_EQ(u.osf, c.osf);
        EXPECT_EQ(u.fs2, c.fs2);
        EXPECT_EQ(u.fft.N, c.N);
        EXPECT_EQ(u.fft.L, 131072);
        EXPECT_NEAR(u.fft.df, c.df, 5e-5);
        EXPECT_DOUBLE_EQ(u.fc2, c.fc2);
        EXPECT_EQ(u.fs1, c.fs1);
        EXPECT_EQ(u.df1, c.df1);
        EXPECT_DOUBLE_EQ(u.fc1, c.fc1);
        EXPECT_EQ(u.N1, c.N1);
        EXPECT_EQ(u.P, c.P);
        EXPECT_EQ(u.M, c.M);
        EXPECT_EQ(u.S, c.S);
        // The table holds osf cycles of the P phases: 3·160 = 480 in the first row, 1·2 = 2 in the
        // second.
        EXPECT_EQ(u.tableLength, c.tableLength);
        EXPECT_EQ(u.F0, c.F0);
        // D matches the FFT filter's half length in output frames, rounded down: 32767/3 gives
        // 10922, and 32767/1 gives 32767.
        EXPECT_EQ(u.D, c.D);
    }
}

TEST(KaiserFilter, FirstBlockSizes) {
    DownDesign d;
    ASSERT_TRUE(DesignDown(48000, 44100, d));
    // Input frames sit at every third index of the block, 0, 3, ... 65535, which makes 21846 of
    // them.
    EXPECT_EQ(DownBlockFrames(d.fft.B, 0, d.osf), 21846);
    UpDesign u;
    ASSERT_TRUE(DesignUp(44100, 48000, u));
    // floor(65536·44100/144000) + M + 1 - F0 = 20076 frames, and one more for the block's last output.
    EXPECT_EQ(UpBlockFrames(u.fft.B, u.inRate, u.fs2, u.M, u.F0), 20077);
}

TEST(KaiserFilter, RatePlanRefusesRatiosWithoutAFactorOfOneTwoOrThree) {
    EXPECT_EQ(OversamplingFactor(1), 1);
    EXPECT_EQ(OversamplingFactor(160), 2);
    EXPECT_EQ(OversamplingFactor(147), 3);
    EXPECT_EQ(OversamplingFactor(11), 0);
    DownDesign d;
    EXPECT_FALSE(DesignDown(48000, 44000, d));  // q = 44000/4000 = 11
    UpDesign u;
    // The factor comes from the lower rate in both directions, here the input: 44000/4000 = 11
    // again.
    EXPECT_FALSE(DesignUp(44000, 48000, u));
    EXPECT_FALSE(RateRatioSupported(48000, 44000));
    EXPECT_TRUE(RateRatioSupported(8000, 44100));
    EXPECT_TRUE(RateRatioSupported(96000, 44100));
}

TEST(KaiserFilter, FilterLengthGrowsUntilTheTransitionIsBelow100Hz) {
    FftFilterSize size;
    ASSERT_TRUE(FindFftFilterLength(144000.0, KaiserLengthFactor(170.0), size));
    EXPECT_EQ(size.N, 65535);
    // At 65535 taps the transition would be about 198 Hz, so the length doubles once and reaches
    // about 99 Hz.
    ASSERT_TRUE(FindFftFilterLength(1152000.0, KaiserLengthFactor(170.0), size));  // 3 x 384 kHz
    EXPECT_EQ(size.N, 131071);
    EXPECT_EQ(size.L, 262144);
    EXPECT_EQ(size.B, 131072);
    EXPECT_LT(size.df, 100.0);
}

// Walking the phase and advance tables must visit, for output n on the grid t = n·S, the first input
// sample at or after t (index ceil(t/P)) with the phase ceil(t/P)·P - t.
TEST(KaiserFilter, PhaseAndAdvanceTablesFollowTheGrid) {
    {
        DownDesign d;
        ASSERT_TRUE(DesignDown(48000, 44100, d));
        std::vector<double> fft;
        PolyphaseFilter poly;
        MakeDownFilters(d, fft, poly);
        ASSERT_EQ(poly.phase.size(), 49u);
        EXPECT_EQ(poly.M, 34);
        long long b = 0;
        // 5000 outputs pass through the 49 entries more than 102 times, so an error in the wrap
        // would accumulate in b. For n = 1, t = 160 gives sample 4 and phase 4·49 - 160 = 36.
        for (long long n = 0; n < 5000; ++n) {
            const long long t = n * d.S;
            ASSERT_EQ(b, (t + d.P - 1) / d.P) << n;
            ASSERT_EQ(poly.phase[n % d.P], b * d.P - t) << n;
            b += poly.advance[n % d.P];
        }
    }
    {
        UpDesign u;
        ASSERT_TRUE(DesignUp(44100, 48000, u));
        std::vector<double> fft;
        PolyphaseFilter poly;
        MakeUpFilters(u, fft, poly);
        ASSERT_EQ(poly.phase.size(), 480u);
        long long m = 0;
        for (long long n = 0; n < 5000; ++n) {
            const long long t = n * u.S;
            ASSERT_EQ(m, (t + u.P - 1) / u.P) << n;
            ASSERT_EQ(poly.phase[n % 480], m * u.P - t) << n;
            // Going up, an advance can be 0: outputs 1 and 2, at t = 49 and 98, both start at
            // sample 1, with phases 111 and 62.
            m += poly.advance[n % 480];
        }
    }
}

TEST(KaiserFilter, OutputRuleDropsTheDelayAndEndsAtTheLengthRule) {
    COutputRule rule(100);
    std::int64_t first = 0, count = 0;
    // All 60 frames fall within the delay of 100, so 40 are still to be dropped from the next
    // call.
    EXPECT_FALSE(rule.Apply(60, false, 1000, 44100, 48000, first, count));
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(rule.Apply(60, false, 2000, 44100, 48000, first, count));
    EXPECT_EQ(first, 40);
    EXPECT_EQ(count, 20);
    // 3000 frames in: floor(3000·48000/44100) + 2 = 3267 frames in all.
    EXPECT_FALSE(rule.Apply(3000, true, 3000, 44100, 48000, first, count));
    EXPECT_EQ(count, 3000);
    // Only 20 + 3000 frames are written so far, so this call takes 247 of its 3000 and returns
    // true because the total is reached.
    EXPECT_TRUE(rule.Apply(3000, true, 3000, 44100, 48000, first, count));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(count, 3267 - 3020);
    EXPECT_EQ(rule.Written(), 3267);
}

}  // namespace
