#include "cli/plot/BlockPower.h"

#include <cmath>

namespace cli {

BlockPower::BlockPower(int n, bool hann)
    : m_size(n), m_hann(hann), m_fft(static_cast<std::size_t>(n)), m_window(n, 1.0), m_data(n) {
    if (hann)
        for (int i = 0; i < n; ++i) m_window[i] = 0.5 - 0.5 * std::cos(2 * M_PI * i / n);
}

void BlockPower::Power(const float* block, std::vector<double>& power, int length) {
    if (length <= 0 || length >= m_size) {
        for (int i = 0; i < m_size; ++i) m_data[i] = {block[i] * m_window[i], 0.0};
    } else {
        // A shorter block gets a window of its own length, so that it ends at zero before the padding.
        for (int i = 0; i < length; ++i)
            m_data[i] = {block[i] * (m_hann ? 0.5 - 0.5 * std::cos(2 * M_PI * i / length) : 1.0), 0.0};
        for (int i = length; i < m_size; ++i) m_data[i] = {0.0, 0.0};
    }
    m_fft.Forward(m_data.data());
    power.assign(m_size / 2 + 1, 0.0);
    for (int k = 0; k <= m_size / 2; ++k) power[k] = std::norm(m_data[k]);
}

}  // namespace cli
