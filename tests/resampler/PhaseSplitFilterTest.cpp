// The long filter split into phases against the plain convolution at the full rate, block after block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "resampler/ChannelPool.h"
#include "resampler/Kernels.h"
#include "resampler/PhaseSplitFilter.h"
#include "tests/resampler/Noise.h"

using resampler::CPhaseSplitFilter;
using resampler::KernelChoice;

using resamplertest::Noise;

namespace {

// y[n] = Σ h[j]·x[n - j], the full-rate convolution.
std::vector<double> Convolve(const std::vector<double>& h, const std::vector<double>& x) {
    std::vector<double> y(x.size(), 0.0);
    for (std::size_t n = 0; n < x.size(); ++n)
        for (std::size_t j = 0; j < h.size() && j <= n; ++j) y[n] += h[j] * x[n - j];
    return y;
}

double LargestDifference(const std::vector<double>& a, const std::vector<double>& b) {
    double worst = 0.0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

struct Case {
    int osf;
    int N;
    KernelChoice kernels;
};

class PhaseSplit : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        if (!resampler::SelectKernels(GetParam().kernels)) GTEST_SKIP() << "the processor lacks this kernel set";
    }
    void TearDown() override { resampler::SelectKernels(KernelChoice::Automatic); }

    const int m_osf = GetParam().osf, m_N = GetParam().N;
    const std::vector<double> m_taps = Noise(static_cast<std::size_t>(GetParam().N), 1);
    resampler::CChannelPool m_pool{2};

    // Both precisions: the double-precision filter must agree to double rounding, the single-precision
    // one to single rounding.
    // fftL = 2 makes the convolution's gain one.
    template <class T>
    void CheckDown(double tolerance) {
        const int osf = m_osf;
        const CPhaseSplitFilter<T> filter(m_taps.data(), m_N, 2, osf, CPhaseSplitFilter<T>::Use::Down, m_pool);
        const int B = filter.Block(), blocks = 4;
        const std::vector<double> x = Noise(static_cast<std::size_t>(B) * blocks, 2);
        std::vector<double> stuffed(x.size() * osf, 0.0);
        for (std::size_t m = 0; m < x.size(); ++m) stuffed[m * osf] = x[m];
        const std::vector<double> expected = Convolve(m_taps, stuffed);

        // Each transform holds the History() samples before its block (zeros before the first), then the block.
        const int H = filter.History();
        std::vector<T> work(filter.WorkSize());
        std::vector<double> got(expected.size());
        for (int b = 0; b < blocks; ++b) {
            std::fill(work.begin(), work.end(), T(0));
            for (int i = 0; i < H + B; ++i) {
                const int m = b * B - H + i;
                if (m >= 0) work[i] = static_cast<T>(x[static_cast<std::size_t>(m)]);
            }
            filter.Down(work.data(), got.data() + static_cast<std::size_t>(b) * B * osf);
        }
        EXPECT_LT(LargestDifference(got, expected), tolerance);
    }

    template <class T>
    void CheckUp(double tolerance) {
        const int osf = m_osf;
        const CPhaseSplitFilter<T> filter(m_taps.data(), m_N, 2, osf, CPhaseSplitFilter<T>::Use::Up, m_pool);
        const int B = filter.Block(), blocks = 4;
        const std::vector<double> z = Noise(static_cast<std::size_t>(B) * osf * blocks, 4);
        const std::vector<double> full = Convolve(m_taps, z);

        std::vector<T> work(filter.WorkSize()), overlap(static_cast<std::size_t>(filter.Tail()), T(0));
        std::vector<T> in(static_cast<std::size_t>(B) * osf), out(static_cast<std::size_t>(B));
        std::vector<double> got, expected;
        for (int b = 0; b < blocks; ++b) {
            for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<T>(z[b * in.size() + i]);
            // Gathered in two uneven pieces, as the converter gathers its block.
            const int first = B / 3;
            filter.Gather(in.data(), 0, first, work.data());
            filter.Gather(in.data() + static_cast<std::size_t>(first) * osf, first, B - first, work.data());
            filter.Up(work.data(), overlap.data(), out.data());
            got.insert(got.end(), out.begin(), out.end());
        }
        for (std::size_t l = 0; l < got.size(); ++l) expected.push_back(full[l * osf]);
        EXPECT_LT(LargestDifference(got, expected), tolerance);
    }
};

TEST_P(PhaseSplit, DownGivesTheConvolutionOfTheZeroStuffedSignal) {
    CheckDown<double>(1e-10);
    CheckDown<float>(2e-3);
}

TEST_P(PhaseSplit, UpGivesEveryOsfThSampleOfTheConvolution) {
    CheckUp<double>(1e-10);
    CheckUp<float>(2e-3);
}

// Filters of odd and even phase lengths, for every factor, on the baseline set and the one in use.
INSTANTIATE_TEST_SUITE_P(Factors, PhaseSplit,
                         ::testing::Values(Case{1, 301, KernelChoice::Automatic}, Case{2, 301, KernelChoice::Automatic},
                                           Case{3, 301, KernelChoice::Automatic}, Case{3, 299, KernelChoice::Automatic},
                                           Case{2, 300, KernelChoice::Generic}, Case{3, 301, KernelChoice::Generic},
                                           Case{3, 301, KernelChoice::Avx2}));

}  // namespace
