/*
 * Windows a block, transforms it in place and squares the result into n/2 + 1 bins. The buffers
 * are members reused by each call, so one object must not serve two threads at once.
 */
#include "cli/BlockPower.h"

#include <cmath>

#include "resampler/RealFft.h"

namespace cli {

BlockPower::BlockPower(int n, bool hann)
    : m_n(n),
      m_hann(hann),
      m_window(n, 1.0f),
      m_data(n),
      m_table(n / 2 + 1),
      m_work(2 + static_cast<int>(std::sqrt(static_cast<double>(n))) + 1, 0) {
    if (hann)
        for (int i = 0; i < n; ++i) m_window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * i / n));
}

void BlockPower::Power(const float* block, std::vector<double>& power) {
    for (int i = 0; i < m_n; ++i) m_data[i] = block[i] * m_window[i];
    resampler::RealFft(m_n, 1, m_data.data(), m_work.data(), m_table.data());
    power.assign(m_n / 2 + 1, 0.0);
    // The transform packs the two purely real bins, 0 and n/2, into the first two slots; the other
    // bins follow as pairs.
    power[0] = static_cast<double>(m_data[0]) * m_data[0];
    power[m_n / 2] = static_cast<double>(m_data[1]) * m_data[1];
    for (int k = 1; k < m_n / 2; ++k)
        power[k] = static_cast<double>(m_data[2 * k]) * m_data[2 * k] +
                   static_cast<double>(m_data[2 * k + 1]) * m_data[2 * k + 1];
}

}  // namespace cli
