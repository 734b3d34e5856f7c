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
    // |X[k]|^2 for k = 0 .. n/2 of the block (n samples).
    void Power(const float* block, std::vector<double>& power);
    // The magnitude a full-scale sine gives at its bin: n/4 with the Hann window, n/2 without.
    double FullScale() const { return m_hann ? m_size / 4.0 : m_size / 2.0; }

private:
    int m_size;
    bool m_hann;
    Fft m_fft;
    std::vector<double> m_window;
    std::vector<std::complex<double>> m_data;
};

}  // namespace cli
