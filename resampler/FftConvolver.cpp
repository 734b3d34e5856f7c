#include "resampler/FftConvolver.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "resampler/Kernels.h"
#include "resampler/RealFft.h"

namespace resampler {

namespace {

// e^(2πik/n) for k = 0 .. n/2 - 1, as the product of a coarse and a fine root, both from the library.
std::vector<std::complex<double>> Roots(std::size_t n) {
    const std::size_t count = n / 2, fine = 256;
    std::vector<std::complex<double>> coarseRoots(count / fine + 1), fineRoots(fine);
    for (std::size_t i = 0; i < coarseRoots.size(); ++i)
        coarseRoots[i] = std::polar(1.0, 2.0 * M_PI * static_cast<double>(i * fine) / static_cast<double>(n));
    for (std::size_t i = 0; i < fine; ++i)
        fineRoots[i] = std::polar(1.0, 2.0 * M_PI * static_cast<double>(i) / static_cast<double>(n));
    std::vector<std::complex<double>> roots(count);
    for (std::size_t k = 0; k < count; ++k) roots[k] = coarseRoots[k / fine] * fineRoots[k % fine];
    return roots;
}

std::size_t ReverseBits(std::size_t v, int bits) {
    std::size_t r = 0;
    for (int i = 0; i < bits; ++i, v >>= 1) r = (r << 1) | (v & 1);
    return r;
}

}  // namespace

CFftConvolver::CFftConvolver(int n, const float* spectrum, int* work, float* table)
    : m_n(n), m_bits(0), m_spectrum(spectrum), m_work(work), m_table(table) {
    const std::size_t N = static_cast<std::size_t>(n) / 2;
    if (n < 128) return;
    while ((std::size_t{1} << m_bits) < N) ++m_bits;

    // With Z the complex transform of the block taken as N complex points, the complex transform that the
    // inverse needs is Zy[k] = A·Z[k] + B·conj(Z[N - k]), where, with θ = 2πk/n and the filter's spectrum
    // Hn over n points,
    //   A = (Hn[k]·(1 + sin θ) + Hn[k + N]·(1 - sin θ)) / 2,   B = i·cos θ·(Hn[k] - Hn[k + N]) / 2.
    // This folds the real post-processing, the product and the mirror step of the inverse into one.
    using Complex = std::complex<double>;
    auto packed = [&](std::size_t k) -> Complex {  // Hn[k] for 0 <= k <= N
        if (k == 0) return spectrum[0];
        if (k == N) return spectrum[1];
        return {spectrum[2 * k], spectrum[2 * k + 1]};
    };
    const auto roots = Roots(static_cast<std::size_t>(n));
    m_coefficients.assign(4 * N, 0.0f);
    for (std::size_t k = 0; k < N; ++k) {
        const Complex h = packed(k);
        const Complex hN = k == 0 ? packed(N) : std::conj(packed(N - k));
        const double c = roots[k].real(), s = roots[k].imag();
        const Complex a = (h * (1.0 + s) + hN * (1.0 - s)) / 2.0;
        const Complex b = Complex(0.0, c) * (h - hN) / 2.0;
        const std::size_t p = ReverseBits(k, m_bits);
        float* run = m_coefficients.data() + 32 * (p / 8);
        const std::size_t lane = p % 8;
        run[lane] = static_cast<float>(a.real());
        run[8 + lane] = static_cast<float>(a.imag());
        run[16 + lane] = static_cast<float>(b.real());
        run[24 + lane] = static_cast<float>(b.imag());
    }
}

void CFftConvolver::Convolve(float* x, bool upperHalfZero) const {
    if (m_bits == 0) {
        if (upperHalfZero) std::fill(x + m_n / 2, x + m_n, 0.0f);
        RealFftConvolve(m_n, x, m_spectrum, m_work, m_table);
        return;
    }
    const KernelSet& k = Kernels();
    const std::size_t tablePoints = 2 * static_cast<std::size_t>(m_work[0]);
    k.forwardToBitReversed(x, m_bits, upperHalfZero, m_table, tablePoints);
    k.filterBitReversed(x, m_bits, m_coefficients.data());
    k.inverseFromBitReversed(x, m_bits, m_table, tablePoints);
}

}  // namespace resampler
