#include "resampler/FftConvolver.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <map>
#include <mutex>

#include "resampler/Kernels.h"
#include "resampler/RealFft.h"

namespace resampler {

namespace {

// e^(2πik/n) for k = 0 .. n/2 - 1, as the product of a coarse and a fine root, both from the library. Worked
// out when asked for: a table of them would be as large as the spectrum.
class CRoots {
public:
    explicit CRoots(std::size_t n) : m_coarse(n / 2 / kFine + 1), m_fine(kFine) {
        for (std::size_t i = 0; i < m_coarse.size(); ++i)
            m_coarse[i] = std::polar(1.0, 2.0 * M_PI * static_cast<double>(i * kFine) / static_cast<double>(n));
        for (std::size_t i = 0; i < kFine; ++i)
            m_fine[i] = std::polar(1.0, 2.0 * M_PI * static_cast<double>(i) / static_cast<double>(n));
    }
    std::complex<double> operator[](std::size_t k) const { return m_coarse[k / kFine] * m_fine[k % kFine]; }

private:
    static constexpr std::size_t kFine = 256;
    std::vector<std::complex<double>> m_coarse, m_fine;
};

// The bit reversal of k among 2^bits places (bits <= 32), a byte at a time.
struct CByteReversal {
    unsigned char table[256];
    constexpr CByteReversal() : table() {
        for (int b = 0; b < 256; ++b) {
            int r = 0;
            for (int i = 0; i < 8; ++i) r |= ((b >> i) & 1) << (7 - i);
            table[b] = static_cast<unsigned char>(r);
        }
    }
};
constexpr CByteReversal kByteReversal;

std::size_t ReverseBits(std::size_t k, int bits) {
    const auto* t = kByteReversal.table;
    const std::uint32_t r = static_cast<std::uint32_t>(t[k & 255]) << 24 |
                            static_cast<std::uint32_t>(t[(k >> 8) & 255]) << 16 |
                            static_cast<std::uint32_t>(t[(k >> 16) & 255]) << 8 | t[(k >> 24) & 255];
    return r >> (32 - bits);
}

// r, the bit reversal of k among N = 2^bits places, becomes that of k + 1 (and, the reversal being its own
// inverse, k that of r).
void NextReversed(std::size_t& r, std::size_t N) {
    std::size_t bit = N >> 1;
    while (r & bit) {
        r ^= bit;
        bit >>= 1;
    }
    r |= bit;
}

// The double-precision twiddle table for N complex points: the runs cos(2πk/M), k = 0..M/4, for M = N
// down to 32 (upper half of each run through the sine, so that the quarter point is exactly 0), taken
// from roots = e^(2πik/2N).
LargeVector<double> WideTwiddles(std::size_t N, const CRoots& roots) {
    LargeVector<double> w(TwiddleOffset(N, 16));
    for (std::size_t M = N; M >= 32; M /= 2) {
        double* run = w.data() + TwiddleOffset(N, M);
        const std::size_t Q = M / 4, step = 2 * (N / M);
        for (std::size_t k = 0; k <= Q; ++k)
            run[k] = 2 * k <= Q ? roots[k * step].real() : roots[(Q - k) * step].imag();
    }
    return w;
}

// The table of WideTwiddles for N points, made by the first convolver of that length and shared by every
// later one: the phases of a filter and the filters kept for later conversions are mostly of one length,
// and each table is as large as a quarter of the transform. Kept until exit (one per length, and the
// lengths are powers of two).
std::shared_ptr<const LargeVector<double>> SharedWideTwiddles(std::size_t N, const CRoots& roots) {
    static std::mutex lock;
    static auto* tables = new std::map<std::size_t, std::shared_ptr<const LargeVector<double>>>();
    std::lock_guard guard(lock);
    std::shared_ptr<const LargeVector<double>>& table = (*tables)[N];
    if (!table) table = std::make_shared<const LargeVector<double>>(WideTwiddles(N, roots));
    return table;
}

}  // namespace

CFftConvolver::CFftConvolver(int n, const float* spectrum, int* work, float* table)
    : m_n(n), m_bits(0), m_spectrum(spectrum), m_work(work), m_table(table) {
    const std::size_t N = static_cast<std::size_t>(n) / 2;
    if (n < 128) return;
    while ((std::size_t{1} << m_bits) < N) ++m_bits;
    MakeCoefficients(
        [&](std::size_t k) -> std::complex<double> {  // Hn[k] for 0 <= k <= N
            if (k == 0) return spectrum[0];
            if (k == N) return spectrum[1];
            return {spectrum[2 * k], spectrum[2 * k + 1]};
        },
        CRoots(static_cast<std::size_t>(n)));
}

CFftConvolver::CFftConvolver(int n, const double* taps, std::size_t count, bool wide)
    : m_n(n), m_bits(0), m_spectrum(nullptr), m_work(nullptr), m_table(nullptr), m_wide(wide) {
    const std::size_t N = static_cast<std::size_t>(n) / 2;
    while ((std::size_t{1} << m_bits) < N) ++m_bits;
    const CRoots roots(static_cast<std::size_t>(n));
    m_wideTable = SharedWideTwiddles(N, roots);
    // The taps' spectrum: the complex transform Z of the taps taken as N complex points, in double
    // precision (in the bit-reversed order of the places it ends in). With E = (Z[k] + conj Z[N-k])/2,
    // O = (Z[k] - conj Z[N-k])/2i and w = e^(2πik/n), Hn[k] = E + w·O and Hn[k + N] = E - w·O, so the
    // coefficients of MakeCoefficients come to A = E + sin θ·w·O and B = i·cos θ·w·O.
    LargeVector<double> z(taps, taps + count);
    z.resize(static_cast<std::size_t>(n), 0.0);
    Kernels().forwardToBitReversedWide(z.data(), m_bits, false, m_wideTable->data(), N);
    const auto AtPlace = [&](std::size_t p) {
        const double* run = z.data() + 16 * (p / 8);
        return std::complex<double>(run[p % 8], run[8 + p % 8]);
    };
    ClearCoefficients();
    for (std::size_t p = 0, k = 0; p < N; ++p, NextReversed(k, N)) {
        const std::complex<double> a = AtPlace(p), b = std::conj(AtPlace(ReverseBits((N - k) % N, m_bits)));
        const std::complex<double> d = a - b, e = (a + b) * 0.5, o(0.5 * d.imag(), -0.5 * d.real());
        const std::complex<double> w = roots[k], wo = w * o;
        PutCoefficients(p, e + w.imag() * wo, std::complex<double>(-w.real() * wo.imag(), w.real() * wo.real()));
    }
    if (!wide) {
        // The single-precision transform's tables, as RealFft builds them.
        m_ownWork.assign(static_cast<std::size_t>(std::sqrt(static_cast<double>(n)) + 2), 0);
        m_ownTable.assign(N, 0.0f);
        std::vector<float> scratch(static_cast<std::size_t>(n), 0.0f);
        RealFft(n, 1, scratch.data(), m_ownWork.data(), m_ownTable.data());
        m_work = m_ownWork.data();
        m_table = m_ownTable.data();
    }
}

template <class Packed, class Roots>
void CFftConvolver::MakeCoefficients(const Packed& packed, const Roots& roots) {
    const std::size_t N = static_cast<std::size_t>(m_n) / 2;
    // With Z the complex transform of the block taken as N complex points, the complex transform that the
    // inverse needs is Zy[k] = A·Z[k] + B·conj(Z[N - k]), where, with θ = 2πk/n and the filter's spectrum
    // Hn over n points,
    //   A = (Hn[k]·(1 + sin θ) + Hn[k + N]·(1 - sin θ)) / 2,   B = i·cos θ·(Hn[k] - Hn[k + N]) / 2.
    // This folds the real post-processing, the product and the mirror step of the inverse into one.
    using Complex = std::complex<double>;
    ClearCoefficients();
    // In the order of the places p, where k is the bit reversal of p: the coefficients are written and the
    // taps' spectrum (in bit-reversed order too) is read in order, not scattered over megabytes.
    for (std::size_t p = 0, k = 0; p < N; ++p, NextReversed(k, N)) {
        const Complex h = packed(k);
        const Complex hN = k == 0 ? packed(N) : std::conj(packed(N - k));
        const double c = roots[k].real(), s = roots[k].imag();
        const Complex a = (h * (1.0 + s) + hN * (1.0 - s)) / 2.0;
        const Complex b = Complex(0.0, c) * (h - hN) / 2.0;
        PutCoefficients(p, a, b);
    }
}

void CFftConvolver::ClearCoefficients() {
    const std::size_t size = 2 * static_cast<std::size_t>(m_n);  // A and B, complex, for each of the n/2 places
    if (m_wide)
        m_wideCoefficients.assign(size, 0.0);
    else
        m_coefficients.assign(size, 0.0f);
}

void CFftConvolver::PutCoefficients(std::size_t p, std::complex<double> a, std::complex<double> b) {
    // The first tile of 64 places in runs of 8 places, every other one transposed.
    const std::size_t tile = p / 64;
    const std::size_t at = tile == 0 ? 32 * (p / 8) + p % 8 : 256 * tile + 32 * (p % 8) + (p / 8) % 8;
    if (m_wide) {
        double* r = m_wideCoefficients.data() + at;
        r[0] = a.real();
        r[8] = a.imag();
        r[16] = b.real();
        r[24] = b.imag();
    } else {
        float* r = m_coefficients.data() + at;
        r[0] = static_cast<float>(a.real());
        r[8] = static_cast<float>(a.imag());
        r[16] = static_cast<float>(b.real());
        r[24] = static_cast<float>(b.imag());
    }
}

void CFftConvolver::Convolve(float* x, bool upperHalfZero) const {
    if (m_bits == 0) {
        if (upperHalfZero) std::fill(x + m_n / 2, x + m_n, 0.0f);
        RealFftConvolve(m_n, x, m_spectrum, m_work, m_table);
        return;
    }
    Forward(x, upperHalfZero);
    Filter(x, x, false);
    Inverse(x);
}

void CFftConvolver::Convolve(double* x, bool upperHalfZero) const {
    Forward(x, upperHalfZero);
    Filter(x, x, false);
    Inverse(x);
}

void CFftConvolver::Forward(float* x, bool upperHalfZero) const {
    Kernels().convolutionForward(x, m_bits, upperHalfZero, m_table, 2 * static_cast<std::size_t>(m_work[0]));
}

void CFftConvolver::Filter(const float* spectrum, float* out, bool accumulate) const {
    Kernels().filterPass(spectrum, out, m_bits, m_coefficients.data(), accumulate);
}

void CFftConvolver::Inverse(float* x) const {
    Kernels().convolutionInverse(x, m_bits, m_table, 2 * static_cast<std::size_t>(m_work[0]));
}

void CFftConvolver::Forward(double* x, bool upperHalfZero) const {
    Kernels().convolutionForwardWide(x, m_bits, upperHalfZero, m_wideTable->data(), static_cast<std::size_t>(m_n) / 2);
}

void CFftConvolver::Filter(const double* spectrum, double* out, bool accumulate) const {
    Kernels().filterPassWide(spectrum, out, m_bits, m_wideCoefficients.data(), accumulate);
}

void CFftConvolver::Inverse(double* x) const {
    Kernels().convolutionInverseWide(x, m_bits, m_wideTable->data(), static_cast<std::size_t>(m_n) / 2);
}

void CFftConvolver::FilterEach(const CFftConvolver* const* filters, int count, const double* spectrum,
                               double* const* outs) {
    const double* coefficients[kMostFilterPasses];
    for (int i = 0; i < count; ++i) coefficients[i] = filters[i]->m_wideCoefficients.data();
    Kernels().filterPassesWide(&spectrum, 1, outs, count, filters[0]->m_bits, coefficients);
}

void CFftConvolver::FilterSum(const CFftConvolver* const* filters, int count, const double* const* spectra,
                              double* out) {
    const double* coefficients[kMostFilterPasses];
    for (int i = 0; i < count; ++i) coefficients[i] = filters[i]->m_wideCoefficients.data();
    Kernels().filterPassesWide(spectra, count, &out, 1, filters[0]->m_bits, coefficients);
}

}  // namespace resampler
