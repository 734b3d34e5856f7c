// The real FFT against a direct DFT for every size and kernel set, and its tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "resampler/FftConvolver.h"
#include "resampler/Kernels.h"
#include "resampler/RealFft.h"

using resampler::KernelChoice;
using resampler::RealFft;

namespace {

// The work area and table of one transform size, with work[0] cleared as callers do.
struct Tables {
    // Room for the bookkeeping integers and for n/2 floats of table, so n = 4096 gets 66 ints and
    // 2048 floats. The zeroed work makes the first transform build its tables; work[0] and work[1]
    // then hold their sizes, 1024 each here, which together fill the 2048 floats.
    explicit Tables(int n) : work(static_cast<std::size_t>(std::sqrt(n) + 2), 0), table(n / 2) {}
    std::vector<int> work;
    std::vector<float> table;
};

// The generator is seeded by the caller, so a failing case comes back with the same samples. Tests
// that need a signal and a filter pass two different seeds to get unrelated data.
std::vector<float> Noise(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (auto& v : x) v = d(rng);
    return x;
}

// The packed spectrum computed directly in double precision.
std::vector<double> NaiveSpectrum(const std::vector<float>& x) {
    // The result has as many values as the input. For n = 8 the order is R0, R4, R1, I1, R2, I2,
    // R3, I3, the layout RealFft leaves in its buffer, so the two can be compared index by index.
    const int n = static_cast<int>(x.size());
    std::vector<double> out(n);
    for (int k = 0; k <= n / 2; ++k) {
        double re = 0, im = 0;
        for (int j = 0; j < n; ++j) {
            // The product is reduced modulo n before it is scaled, which keeps the angle below 2π
            // and spares cos and sin the rounding of large arguments. With n = 8, j = 5 and k = 3,
            // 15 becomes 7.
            const double a = 2.0 * M_PI * static_cast<double>((static_cast<long>(j) * k) % n) / n;
            re += x[j] * std::cos(a);
            im += x[j] * std::sin(a);
        }
        // For real input the sine sums of bins 0 and n/2 are zero, so these bins need one value
        // each. That frees index 1, where the imaginary part of bin 0 would go, for the real part
        // of bin n/2.
        if (k == 0)
            out[0] = re;
        else if (k == n / 2)
            out[1] = re;
        else {
            out[2 * k] = re;
            out[2 * k + 1] = im;
        }
    }
    return out;
}

// Runs each of its tests once per kernel choice. The selection is global rather than part of a
// transform call, so it is set before the test body and put back afterwards.
class RealFftKernels : public ::testing::TestWithParam<KernelChoice> {
protected:
    void SetUp() override { resampler::SelectKernels(GetParam()); }
    // The test framework calls this after a failed ASSERT as well, so a failure in the generic run
    // does not leave the generic kernels selected for the tests that follow.
    void TearDown() override { resampler::SelectKernels(KernelChoice::Automatic); }
};

TEST_P(RealFftKernels, MatchesTheDirectSumForEverySize) {
    for (int n = 4; n <= 2048; n *= 2) {
        SCOPED_TRACE(n);
        const auto x = Noise(n, static_cast<unsigned>(n));
        // RealFft works in place, so the signal is copied and x stays available for the direct sum
        // and for the check of the inverse.
        auto a = x;
        Tables t(n);
        RealFft(n, 1, a.data(), t.work.data(), t.table.data());
        const auto want = NaiveSpectrum(x);
        // Single precision: the error grows with the size of the sums, about sqrt(n) here.
        const double tolerance = 4e-7 * n;
        for (int i = 0; i < n; ++i) ASSERT_NEAR(a[i], want[i], tolerance) << "index " << i;
        // The inverse starts from the computed spectrum and reuses the tables of the forward
        // transform.
        RealFft(n, -1, a.data(), t.work.data(), t.table.data());
        // Neither direction normalises, so the round trip multiplies by n/2: with n = 8 a sample
        // of 0.5 comes back as 2.0. The tolerance grows with n for the same reason.
        for (int i = 0; i < n; ++i) ASSERT_NEAR(a[i], x[i] * (n / 2), 1e-6 * n) << "index " << i;
    }
}

// The direct sum would need about 8.6 billion steps at this size, so only the round trip is
// checked. It cannot show an error that the inverse undoes; the smaller sizes cover that by
// comparing the spectrum itself.
TEST_P(RealFftKernels, ForwardThenInverseAt131072GivesHalfNTimesTheSignal) {
    const int n = 131072;
    const auto x = Noise(n, 7);
    auto a = x;
    Tables t(n);
    RealFft(n, 1, a.data(), t.work.data(), t.table.data());
    RealFft(n, -1, a.data(), t.work.data(), t.table.data());
    double worst = 0;
    // Dividing by n/2 = 65536 first makes the limit below an error per sample of the original
    // signal.
    for (int i = 0; i < n; ++i) worst = std::max(worst, std::fabs(a[i] / (n / 2.0) - x[i]));
    EXPECT_LT(worst, 2e-6);
}

INSTANTIATE_TEST_SUITE_P(Kernels, RealFftKernels, ::testing::Values(KernelChoice::Automatic, KernelChoice::Generic));

// The smallest size, checked against sums done by hand. The packed order is R0, R2, R1, I1, which
// gives 1+2+4+8 = 15, 1-2+4-8 = -5, 1-4 = -3 and 2-8 = -6.
TEST(RealFft, FourPointsForwardAndBack) {
    float a[4] = {1.0f, 2.0f, 4.0f, 8.0f};
    Tables t(4);
    RealFft(4, 1, a, t.work.data(), t.table.data());
    EXPECT_FLOAT_EQ(a[0], 15.0f);  // x0 + x1 + x2 + x3
    EXPECT_FLOAT_EQ(a[1], -5.0f);  // x0 - x1 + x2 - x3
    EXPECT_FLOAT_EQ(a[2], -3.0f);  // x0 - x2
    EXPECT_FLOAT_EQ(a[3], -6.0f);  // x1 - x3
    RealFft(4, -1, a, t.work.data(), t.table.data());
    // The input times n/2 = 2.
    EXPECT_FLOAT_EQ(a[0], 2.0f);
    EXPECT_FLOAT_EQ(a[1], 4.0f);
    EXPECT_FLOAT_EQ(a[2], 8.0f);
    EXPECT_FLOAT_EQ(a[3], 16.0f);
}

// Only x[0] is non-zero and its angle is 0 in every bin, so each cosine sum is 1 and each sine sum
// is 0. The expected values need no reference transform, which lets the test go up to 65536
// points.
TEST(RealFft, ImpulseGivesAFlatRealSpectrum) {
    for (int n : {8, 64, 1024, 65536}) {
        SCOPED_TRACE(n);
        std::vector<float> a(n, 0.0f);
        a[0] = 1.0f;
        Tables t(n);
        RealFft(n, 1, a.data(), t.work.data(), t.table.data());
        EXPECT_FLOAT_EQ(a[0], 1.0f);
        // Index 1 is the real part of bin n/2, hence 1 and not the 0 of an imaginary part.
        EXPECT_FLOAT_EQ(a[1], 1.0f);
        for (int k = 1; k < n / 2; ++k) {
            ASSERT_NEAR(a[2 * k], 1.0f, 1e-6f) << k;
            ASSERT_NEAR(a[2 * k + 1], 0.0f, 1e-6f) << k;
        }
    }
}

TEST(RealFft, SineSitsInItsBinWithThePositiveSign) {
    // x[j] = sin(2π·5j/n): I[5] = Σ sin² = n/2 with the design's plus sign.
    const int n = 256;
    std::vector<float> a(n);
    for (int j = 0; j < n; ++j) a[j] = static_cast<float>(std::sin(2.0 * M_PI * 5 * j / n));
    Tables t(n);
    RealFft(n, 1, a.data(), t.work.data(), t.table.data());
    // Bin 5 keeps its real part at index 10 and its imaginary part at 11. A transform with the
    // opposite sign would give -128 here instead of 128.
    EXPECT_NEAR(a[11], n / 2.0f, 1e-4f);
    EXPECT_NEAR(a[10], 0.0f, 1e-4f);
}

TEST(RealFft, ProductOfSpectraGivesTheCircularConvolution) {
    const int n = 512;
    const auto x = Noise(n, 3), h = Noise(n, 4);
    Tables t(n);
    // The filter is transformed in a copy because the direct sum below still needs the taps in h.
    auto H = h;
    RealFft(n, 1, H.data(), t.work.data(), t.table.data());
    auto y = x;
    resampler::RealFftConvolve(n, y.data(), H.data(), t.work.data(), t.table.data());
    // A step of 37 checks 14 of the 512 outputs, spread over the block.
    for (int i = 0; i < n; i += 37) {
        double want = 0;
        // Adding n keeps the index from going negative before the modulo: for i = 0 and j = 3 it
        // picks h[509], the wrapped tap of a circular convolution.
        for (int j = 0; j < n; ++j) want += static_cast<double>(x[j]) * h[(i - j + n) % n];
        EXPECT_NEAR(y[i], want * (n / 2), 2e-3) << i;
    }
}

TEST(RealFft, BuildsBothTablesOnceAndReusesThem) {
    const int n = 4096;
    Tables t(n);
    auto a = Noise(n, 9);
    // The counter runs on across transforms, so the test looks at the difference from here and not
    // at the absolute value.
    const long before = resampler::RealFftTableBuilds();
    RealFft(n, 1, a.data(), t.work.data(), t.table.data());
    EXPECT_EQ(resampler::RealFftTableBuilds() - before, 2);
    EXPECT_EQ(t.work[0], n / 4);
    EXPECT_EQ(t.work[1], n / 4);
    // Kept to show that the later calls leave the contents alone, which the build counter by
    // itself would not prove.
    const auto table = t.table;
    RealFft(n, -1, a.data(), t.work.data(), t.table.data());
    RealFft(n, 1, a.data(), t.work.data(), t.table.data());
    EXPECT_EQ(resampler::RealFftTableBuilds() - before, 2);
    EXPECT_EQ(t.table, table);
}

TEST(RealFft, TablesOfALargerSizeServeSmallerTransforms) {
    Tables t(16384);
    auto big = Noise(16384, 1);
    RealFft(16384, 1, big.data(), t.work.data(), t.table.data());
    // Read after the large transform, so that its own builds are not counted.
    const long before = resampler::RealFftTableBuilds();
    for (int n : {8, 128, 1024}) {
        SCOPED_TRACE(n);
        const auto x = Noise(n, static_cast<unsigned>(n) + 1);
        auto a = x;
        RealFft(n, 1, a.data(), t.work.data(), t.table.data());
        const auto want = NaiveSpectrum(x);
        for (int i = 0; i < n; ++i) ASSERT_NEAR(a[i], want[i], 4e-7 * n) << i;
    }
    EXPECT_EQ(resampler::RealFftTableBuilds(), before);
    // Still 16384 / 4. The small transforms neither rebuild the tables nor lower the recorded
    // size, so a later large one can go on using them.
    EXPECT_EQ(t.work[0], 4096);
}

}  // namespace

namespace {

// The fast convolver against the plain forward-product-inverse, and against the direct circular sum.
TEST(FftConvolver, MatchesTheConvolutionThroughThePackedSpectrum) {
    for (KernelChoice choice : {KernelChoice::Automatic, KernelChoice::Generic}) {
        resampler::SelectKernels(choice);
        for (int n : {4, 64, 128, 256, 512, 2048, 131072}) {
            SCOPED_TRACE(n);
            const auto h = Noise(n, 11);
            auto x = Noise(n, 12);
            // The order matters: the second pass zeroes the upper half of x in place, and x is not
            // made anew, so the full-length pass has to come first.
            for (bool half : {false, true}) {
                if (half) std::fill(x.begin() + n / 2, x.end(), 0.0f);
                Tables t(n);
                auto H = h;
                RealFft(n, 1, H.data(), t.work.data(), t.table.data());
                auto slow = x;
                resampler::RealFftConvolve(n, slow.data(), H.data(), t.work.data(), t.table.data());
                resampler::CFftConvolver convolver(n, H.data(), t.work.data(), t.table.data());
                auto fast = x;
                // The reference was computed with zeros in this half, so a convolver that read the
                // 123s would miss it by far more than the tolerance.
                if (half) std::fill(fast.begin() + n / 2, fast.end(), 123.0f);  // must not be read
                convolver.Convolve(fast.data(), half);
                // The largest output magnitude. Errors are judged relative to it, since the
                // outputs grow with n and with the factor n/2.
                double scale = 0;
                for (float v : slow) scale = std::max(scale, static_cast<double>(std::fabs(v)));
                for (int i = 0; i < n; ++i) ASSERT_NEAR(fast[i], slow[i], 2e-6 * scale) << i;
                // The direct sum costs n steps per output, so it is kept to the small sizes and to
                // every seventh output. It guards against an error that both spectral paths share.
                if (n <= 512) {
                    for (int i = 0; i < n; i += 7) {
                        double want = 0;
                        for (int j = 0; j < n; ++j) want += static_cast<double>(x[j]) * h[(i - j + n) % n];
                        ASSERT_NEAR(fast[i], want * (n / 2), 2e-6 * scale) << i;
                    }
                }
            }
        }
    }
    // The loop ends on the generic set, which the following tests would otherwise run with.
    resampler::SelectKernels(KernelChoice::Automatic);
}

// Made from the taps, the convolver works out the filter's spectrum itself; its double-precision
// convolution matches the direct circular sum to double precision in every kernel set, the
// single-precision one to single precision.
TEST(FftConvolver, FromTheTapsMatchesTheDirectSumInBothPrecisions) {
    for (KernelChoice choice : {KernelChoice::Automatic, KernelChoice::Avx2, KernelChoice::Generic}) {
        // A set that cannot be selected is passed over rather than counted as a failure.
        if (!resampler::SelectKernels(choice)) continue;
        SCOPED_TRACE(resampler::Kernels().name);
        for (int n : {128, 256, 1024, 2048, 4096}) {
            SCOPED_TRACE(n);
            const auto hf = Noise(n, 21), xf = Noise(n, 22);
            std::vector<double> h(hf.begin(), hf.end());
            // With taps and signal both confined to the lower half, their convolution has at most
            // n - 1 values and nothing wraps round.
            for (int i = n / 2; i < n; ++i) h[i] = 0.0;
            std::vector<double> want(n);
            double scale = 0;
            for (int i = 0; i < n; ++i) {
                long double sum = 0;
                // Summed in long double so that the rounding of the reference does not use up the
                // 1e-13 allowed below.
                for (int j = 0; j < n / 2; ++j) sum += static_cast<long double>(xf[j]) * h[(i - j + n) % n];
                want[i] = static_cast<double>(sum) * (n / 2);
                scale = std::max(scale, std::fabs(want[i]));
            }
            // The last argument picks the precision: true for the convolver that is given doubles,
            // false for the one given floats. Both start from the same double taps.
            const resampler::CFftConvolver wide(n, h.data(), h.size(), true), narrow(n, h.data(), h.size(), false);
            for (bool half : {true, false}) {
                SCOPED_TRACE(half);
                std::vector<double> xd(xf.begin(), xf.end());
                std::vector<float> xs(xf.begin(), xf.end());
                // With half the upper half is not read; without, it is zeros.
                for (int i = n / 2; i < n; ++i) xd[i] = half ? 123.0 : 0.0, xs[i] = half ? 123.0f : 0.0f;
                wide.Convolve(xd.data(), half);
                narrow.Convolve(xs.data(), half);
                for (int i = 0; i < n; ++i) {
                    ASSERT_NEAR(xd[i], want[i], 1e-13 * scale) << i;
                    ASSERT_NEAR(xs[i], want[i], 2e-6 * scale) << i;
                }
            }
        }
    }
    resampler::SelectKernels(KernelChoice::Automatic);
}

// At the converters' sizes, where the stages run by cache blocks and the filter pass meets thousands of
// mirror tiles, the double-precision convolutions of all kernel sets agree to double precision: an even
// and an odd number of levels (with and without the radix-2 stage).
TEST(FftConvolver, WideConvolutionsAtTheConvertersSizesAgreeInEveryKernelSet) {
    for (int n : {131072, 262144}) {
        SCOPED_TRACE(n);
        const auto hf = Noise(n, 31), xf = Noise(n, 32);
        std::vector<double> h(hf.begin(), hf.end());
        for (int i = n / 2; i < n; ++i) h[i] = 0.0;
        // Stays empty until the first convolution that runs, normally the generic one with
        // explicit zeros, and that result becomes the reference for the rest. This test shows
        // agreement only; the direct sums at smaller sizes show correctness.
        std::vector<double> want;
        double scale = 0;
        for (KernelChoice choice :
             {KernelChoice::Generic, KernelChoice::Automatic, KernelChoice::Avx2, KernelChoice::Avx2Wide}) {
            if (!resampler::SelectKernels(choice)) continue;
            SCOPED_TRACE(resampler::Kernels().name);
            const resampler::CFftConvolver wide(n, h.data(), h.size(), true);
            for (bool half : {false, true}) {
                std::vector<double> x(xf.begin(), xf.end());
                for (int i = n / 2; i < n; ++i) x[i] = half ? 123.0 : 0.0;  // with half, not read
                wide.Convolve(x.data(), half);
                if (want.empty()) {
                    want = x;
                    for (double v : want) scale = std::max(scale, std::fabs(v));
                    continue;
                }
                for (int i = 0; i < n; ++i) ASSERT_NEAR(x[i], want[i], 1e-13 * scale) << i;
            }
        }
    }
    resampler::SelectKernels(KernelChoice::Automatic);
}

// Convolvers of one length share their transform's table, made by the first of them: made on many
// threads at once, and alternating with convolvers of other lengths, each convolves as the direct sum
// does.
TEST(FftConvolver, ConvolversMadeAtOnceOnManyThreadsAndOfOtherLengthsConvolveRight) {
    // Returns the largest error divided by the largest expected output. The signal fills the whole
    // block here, so the sum runs over all n samples and the wrapped part is checked too.
    const auto check = [](const resampler::CFftConvolver& convolver, int n, const std::vector<double>& h,
                          const std::vector<float>& xf) {
        std::vector<double> x(xf.begin(), xf.end());
        convolver.Convolve(x.data(), false);
        double worst = 0, scale = 0;
        for (int i = 0; i < n; ++i) {
            long double sum = 0;
            for (int j = 0; j < n; ++j) sum += static_cast<long double>(xf[j]) * h[(i - j + n) % n];
            const double want = static_cast<double>(sum) * (n / 2);
            scale = std::max(scale, std::fabs(want));
            worst = std::max(worst, std::fabs(x[i] - want));
        }
        return worst / scale;
    };
    const auto filterOf = [](int n, unsigned seed) {
        const auto hf = Noise(n, seed);
        std::vector<double> h(hf.begin(), hf.end());
        // The taps end at the middle, which is why the convolvers below are given only size / 2 of
        // them while the direct sum can index the full block.
        std::fill(h.begin() + static_cast<std::ptrdiff_t>(h.size() / 2), h.end(), 0.0);
        return h;
    };
    constexpr int kThreads = 8;
    const int n = 2048;
    const auto h = filterOf(n, 41);
    const auto xf = Noise(n, 42);
    // Sized before the threads start, so each thread writes its own slot and the vector is not
    // resized under them.
    std::vector<std::unique_ptr<resampler::CFftConvolver>> made(kThreads);
    {
        std::vector<std::thread> threads;
        // The index is captured by value because the loop goes on changing it while the threads
        // run; the filter and the slots are captured by reference and outlive the joins.
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back(
                [&, t] { made[t] = std::make_unique<resampler::CFftConvolver>(n, h.data(), h.size() / 2, true); });
        // The joins must come before the slots are read, and before the vector goes out of scope,
        // since destroying a joinable thread ends the program.
        for (std::thread& t : threads) t.join();
    }
    for (int t = 0; t < kThreads; ++t) EXPECT_LT(check(*made[t], n, h, xf), 1e-13) << "thread " << t;
    // Each round makes one convolver of another length and then a new one of 2048, so a table
    // mixed up between lengths would show in either check. The second 1024 returns to a length
    // already used.
    for (int other : {1024, 4096, 1024}) {
        SCOPED_TRACE(other);
        const auto g = filterOf(other, 43);
        const auto y = Noise(other, 44);
        EXPECT_LT(check(resampler::CFftConvolver(other, g.data(), g.size() / 2, true), other, g, y), 1e-13);
        EXPECT_LT(check(resampler::CFftConvolver(n, h.data(), h.size() / 2, true), n, h, xf), 1e-13);
    }
}

}  // namespace
