// Kaiser-window filter design: the Bessel function, what the taps achieve (stop-band attenuation, pass-band
// ripple, symmetry) measured on them, the lengths, the rate plan and the polyphase tables.
#include <gtest/gtest.h>

#include <algorithm>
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

// The amplitude response of a symmetric filter of odd length at frequency f (rate fs): the taps about the
// middle one as a cosine sum, by the Chebyshev recurrence cos((k + 1)w) = 2cos(w)cos(kw) - cos((k - 1)w) in
// extended precision, so that a response of -170 dB is still measured to a fraction of a dB.
template <class Tap>
double Response(const Tap* taps, int N, double f, double fs) {
    const int half = N / 2;
    const long double w = 2.0L * static_cast<long double>(M_PI) * f / fs;
    const long double c1 = std::cos(w);
    long double previous = 1.0L, current = c1;
    long double sum = taps[half];
    for (int k = 1; k <= half; ++k) {
        sum += 2.0L * static_cast<long double>(taps[half + k]) * current;
        const long double next = 2.0L * c1 * current - previous;
        previous = current;
        current = next;
    }
    return static_cast<double>(sum);
}

// What a band of the response does: the largest deviation from the gain (pass band) or the largest
// magnitude (stop band) over frequencies from `from` to `to`, finely near the band's inner edge (where a
// Kaiser design has its largest ripple or side lobe) and coarsely beyond.
template <class Tap>
double LargestInBand(const Tap* taps, int N, double fs, double from, double to, double gain, bool pass) {
    const double edge = pass ? to : from;
    const double fine = fs / N / 16.0;
    double largest = 0.0;
    auto look = [&](double f) {
        const double h = Response(taps, N, f, fs);
        largest = std::max(largest, pass ? std::fabs(h - gain) : std::fabs(h));
    };
    for (int i = 0; i <= 400; ++i) look(pass ? std::max(from, edge - i * fine) : std::min(to, edge + i * fine));
    for (int i = 0; i <= 400; ++i) look(from + (to - from) * i / 400.0);
    return largest;
}

double Decibels(double ratio) { return 20.0 * std::log10(ratio); }

// A filter of the length the Kaiser length factor gives for a transition df, with the window shape the
// attenuation gives, reaches that attenuation in its stop band and keeps its pass band (0 Hz included) as
// close to the gain, measured on its taps; it is symmetric.
TEST(KaiserFilter, TheLengthAndShapeForAnAttenuationReachIt) {
    const double fs = 48000.0, fc = 12000.0, df = 2000.0, gain = 3.0;
    for (const double attenuation : {60.0, 100.0, 140.0, 170.0}) {
        SCOPED_TRACE(attenuation);
        int N = static_cast<int>(std::ceil(KaiserLengthFactor(attenuation) * fs / df)) + 1;
        N |= 1;
        std::vector<double> taps(static_cast<std::size_t>(N));
        const double beta = KaiserBeta(attenuation);
        WindowedSincTaps(taps.data(), N, fc, fs, gain, beta, BesselI0(beta));
        for (int i = 0; i < N / 2; ++i) ASSERT_EQ(taps[i], taps[N - 1 - i]) << i;
        // The single-precision taps are the same design rounded, and keep the attenuation that precision
        // holds.
        std::vector<float> rounded(static_cast<std::size_t>(N));
        WindowedSincTaps(rounded.data(), N, fc, fs, gain, beta, BesselI0(beta));
        for (int i = 0; i < N; ++i) ASSERT_EQ(rounded[i], static_cast<float>(taps[i])) << i;
        EXPECT_LT(Decibels(LargestInBand(rounded.data(), N, fs, fc + df / 2, fs / 2, gain, false) / gain),
                  -std::min(attenuation - 1.0, 120.0));
        const double stop = LargestInBand(taps.data(), N, fs, fc + df / 2, fs / 2, gain, false);
        const double ripple = LargestInBand(taps.data(), N, fs, 0.0, fc - df / 2, gain, true);
        EXPECT_LT(Decibels(stop / gain), -(attenuation - 1.0));
        EXPECT_LT(Decibels(ripple / gain), -(attenuation - 1.0));
        // Half the length misses the attenuation by far: the length is what reaches it.
        const int shortN = (N / 2) | 1;
        std::vector<double> shortTaps(static_cast<std::size_t>(shortN));
        WindowedSincTaps(shortTaps.data(), shortN, fc, fs, gain, beta, BesselI0(beta));
        EXPECT_GT(Decibels(LargestInBand(shortTaps.data(), shortN, fs, fc + df / 2, fs / 2, gain, false) / gain),
                  -(attenuation - 20.0));
    }
}

// One filter of a conversion's design: its taps at rate fs, the band it must pass untouched (0 to pass Hz)
// and the band from `stop` to fs/2 that must not come through (what would alias into the output, or the
// images of the input).
struct StageFilter {
    std::vector<double> taps;
    double fs, pass, stop;
};

// The polyphase prototype back in one line: tap k is stored at [k mod P][k div P].
std::vector<double> Prototype(const PolyphaseFilter& poly, int N) {
    std::vector<double> taps(static_cast<std::size_t>(N));
    for (int k = 0; k < N; ++k)
        taps[static_cast<std::size_t>(k)] =
            poly.taps[static_cast<std::size_t>(k % poly.P) * static_cast<std::size_t>(poly.stride) +
                      static_cast<std::size_t>(k / poly.P)];
    return taps;
}

std::vector<StageFilter> DownFilters(int inRate, int outRate) {
    DownDesign d;
    EXPECT_TRUE(DesignDown(inRate, outRate, d));
    resampler::LargeVector<double> fft;
    PolyphaseFilter poly;
    MakeDownFilters(d, fft, poly);
    fft.resize(static_cast<std::size_t>(d.fft.N));
    // The long filter keeps the output's band and stops everything above the output's Nyquist frequency,
    // with a transition below 100 Hz; the short one keeps the input's band and stops the images of the
    // oversampled rate.
    std::vector<StageFilter> filters = {
        {{fft.begin(), fft.end()}, static_cast<double>(d.fs1), outRate / 2.0 - 100.0, outRate / 2.0}};
    if (d.osf > 1) filters.push_back({Prototype(poly, d.N2), static_cast<double>(d.fs2), inRate / 2.0, d.fs1 / 2.0});
    return filters;
}

std::vector<StageFilter> UpFilters(int inRate, int outRate) {
    UpDesign u;
    EXPECT_TRUE(DesignUp(inRate, outRate, u));
    resampler::LargeVector<double> fft;
    PolyphaseFilter poly;
    MakeUpFilters(u, fft, poly);
    fft.resize(static_cast<std::size_t>(u.fft.N));
    // The short filter keeps the input's band and stops its images above half the oversampled output rate;
    // the long one has its transition, narrower than 100 Hz, centred on the input's Nyquist frequency.
    return {{Prototype(poly, u.N1), static_cast<double>(u.fs1), inRate / 2.0, u.fs2 / 2.0},
            {{fft.begin(), fft.end()}, static_cast<double>(u.fs2), inRate / 2.0 - 50.0, inRate / 2.0 + 50.0}};
}

struct ConversionCase {
    const char* name;
    int inRate, outRate;
};

void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.inRate << " Hz to " << c.outRate << " Hz"; }

class ConversionFilters : public ::testing::TestWithParam<ConversionCase> {};

// Every filter of a conversion, measured on its taps: symmetric (linear phase), of odd length, flat in
// its pass band and at least 160 dB down in its stop band, relative to its gain at 0 Hz. (The 170 dB the
// window is shaped for holds at short lengths; the long filters' first side lobe, at the band edge, is
// about 163 dB down.)
TEST_P(ConversionFilters, PassTheBandAndStopWhatWouldAliasBy160dB) {
    const ConversionCase c = GetParam();
    const auto filters = c.inRate > c.outRate ? DownFilters(c.inRate, c.outRate) : UpFilters(c.inRate, c.outRate);
    for (std::size_t i = 0; i < filters.size(); ++i) {
        SCOPED_TRACE(i);
        const StageFilter& f = filters[i];
        const int N = static_cast<int>(f.taps.size());
        ASSERT_EQ(N % 2, 1);
        for (int k = 0; k < N / 2; ++k) ASSERT_EQ(f.taps[k], f.taps[N - 1 - k]) << k;
        const double gain = std::accumulate(f.taps.begin(), f.taps.end(), 0.0);
        ASSERT_GT(gain, 0.0);
        const double ripple = LargestInBand(f.taps.data(), N, f.fs, 0.0, f.pass, gain, true);
        const double stop = LargestInBand(f.taps.data(), N, f.fs, f.stop, f.fs / 2, gain, false);
        EXPECT_LT(Decibels(ripple / gain), -155.0);
        EXPECT_LT(Decibels(stop / gain), -160.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, ConversionFilters,
                         ::testing::Values(ConversionCase{"Down48000To44100", 48000, 44100},
                                           ConversionCase{"Down44100To22050", 44100, 22050},
                                           ConversionCase{"Down44100To8000", 44100, 8000},
                                           ConversionCase{"Up44100To48000", 44100, 48000},
                                           ConversionCase{"Up22050To44100", 22050, 44100}),
                         [](const auto& info) { return std::string(info.param.name); });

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
        resampler::LargeVector<double> fft;
        PolyphaseFilter poly;
        MakeDownFilters(d, fft, poly);
        ASSERT_EQ(poly.phase.size(), 49u);
        EXPECT_EQ(poly.M, 34);
        long long b = 0;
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
        resampler::LargeVector<double> fft;
        PolyphaseFilter poly;
        MakeUpFilters(u, fft, poly);
        ASSERT_EQ(poly.phase.size(), 480u);
        long long m = 0;
        for (long long n = 0; n < 5000; ++n) {
            const long long t = n * u.S;
            ASSERT_EQ(m, (t + u.P - 1) / u.P) << n;
            ASSERT_EQ(poly.phase[n % 480], m * u.P - t) << n;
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
