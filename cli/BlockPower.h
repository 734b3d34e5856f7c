// Power spectra of blocks of samples with the converter's own real FFT.
#pragma once

#include <vector>

namespace cli {

class BlockPower {
public:
    // n: the block length, a power of two of at least 4. hann: weight the block with a Hann window.
    BlockPower(int n, bool hann);
    int Size() const { return m_n; }
    // |X[k]|^2 for k = 0 .. n/2 of the block (n samples).
    void Power(const float* block, std::vector<double>& power);
    // The magnitude a full-scale sine gives at its bin: n/4 with the Hann window, n/2 without.
    double FullScale() const { return m_hann ? m_n / 4.0 : m_n / 2.0; }

private:
    int m_n;
    bool m_hann;
    std::vector<float> m_window, m_data, m_table;
    std::vector<int> m_work;
};

}  // namespace cli
