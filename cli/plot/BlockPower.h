// Power spectra of blocks of samples, with the program's own FFT.
#pragma once

#include <complex>
#include <vector>

#include "cli/plot/Fft.h"

namespace cli {

class BlockPower {
public:
    // n: the block length, a power of two of at least 4. hann: weight the block with a Hann window.
    BlockPower(int n, bool hann);
    // |X[k]|^2 for k = 0 .. n/2 of the block: its first `length` samples (n when 0), weighted by a window of
    // that length where there is one, and zeros after them.
    void Power(const float* block, std::vector<double>& power, int length = 0);
    // The magnitude a full-scale sine gives at its bin in a block of `length` samples (n when 0): length/4
    // with the Hann window, length/2 without.
    double FullScale(int length = 0) const {
        const double n = length > 0 ? length : m_size;
        return m_hann ? n / 4.0 : n / 2.0;
    }

private:
    int m_size;
    bool m_hann;
    Fft m_fft;
    std::vector<double> m_window;
    std::vector<std::complex<double>> m_data;
};

}  // namespace cli
