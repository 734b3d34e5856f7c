/*
 * The constructor fills two tables, twiddle factors and bit-reversed indices, and Forward only
 * reads them: it reorders the data, then merges ever longer transforms in place.
 */
#include "cli/plot/Fft.h"

#include <cmath>
#include <utility>

namespace cli {

Fft::Fft(std::size_t n) : m_size(n), m_twiddles(n / 2), m_reversed(n, 0) {
    for (std::size_t k = 0; k < n / 2; ++k)
        m_twiddles[k] = std::polar(1.0, -2.0 * M_PI * static_cast<double>(k) / static_cast<double>(n));
    int bits = 0;
    while ((std::size_t{1} << bits) < n) ++bits;
    for (std::size_t i = 0; i < n; ++i)
        for (int b = 0; b < bits; ++b)
            if (i & (std::size_t{1} << b)) m_reversed[i] |= std::size_t{1} << (bits - 1 - b);
}

void Fft::Forward(std::complex<double>* data) const {
    // Each pair is met twice, so the test swaps it once: for n = 8, 1 and 4 trade places at i = 1
    // and stay put at i = 4.
    for (std::size_t i = 0; i < m_size; ++i)
        if (i < m_reversed[i]) std::swap(data[i], data[m_reversed[i]]);
    // Butterflies over ever longer spans: a span of `len` joins two transforms of len / 2.
    for (std::size_t len = 2; len <= m_size; len *= 2) {
        const std::size_t half = len / 2, stride = m_size / len;
        for (std::size_t start = 0; start < m_size; start += len)
            for (std::size_t j = 0; j < half; ++j) {
                const std::complex<double> odd = m_twiddles[j * stride] * data[start + j + half];
                // Must come before the next line, which overwrites data[start + j].
                data[start + j + half] = data[start + j] - odd;
                data[start + j] += odd;
            }
    }
}

}  // namespace cli
