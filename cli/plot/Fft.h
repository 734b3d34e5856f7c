// The program's own transform for its pictures: an in-place complex FFT of a power-of-two length.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

namespace cli {

class Fft {
public:
    // n: the transform length, a power of two of at least 2.
    explicit Fft(std::size_t n);
    // X[k] = sum of x[j] e^(-2 pi i jk / n), unscaled, over the n values at `data`.
    void Forward(std::complex<double>* data) const;

private:
    std::size_t m_size;
    std::vector<std::complex<double>> m_twiddles;  // e^(-2 pi i k / n) for k < n / 2
    std::vector<std::size_t> m_reversed;           // each index with its bits reversed
};

}  // namespace cli
