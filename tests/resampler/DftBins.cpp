/*
 * Measures the level of each frequency bin of a signal through a window and a real transform, then
 * lets a caller search those levels for the strongest bin outside a guarded zone.
 */
#include "DftBins.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "resampler/RealFft.h"

namespace resamplertest {

std::vector<double> SpectrumDb(const std::vector<double>& x) {
    const int n = static_cast<int>(x.size());
    auto i0 = [](double v) {  // the trapezoid rule on (1/π)∫ e^(v·cos θ) dθ
        long double s = 0;
        // The ends weigh half, and the step π/200 cancels the 1/π, leaving a plain division by
        // 200.
        for (int i = 0; i <= 200; ++i)
            s +=
                ((i == 0 || i == 200) ? 0.5L : 1.0L) * std::exp(static_cast<long double>(v) * std::cos(M_PI * i / 200));
        return static_cast<double>(s / 200);
    };
    const double beta = 20.0, i0Beta = i0(beta);
    std::vector<float> a(n);
    double gain = 0;
    for (int i = 0; i < n; ++i) {
        // r runs from -1 to 1; the clamp below keeps rounding from putting a negative number under
        // the root.
        const double r = 2.0 * i / (n - 1) - 1.0;
        const double w = i0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / i0Beta;
        gain += w;
        a[i] = static_cast<float>(x[i] * w);
    }
    std::vector<int> work(static_cast<std::size_t>(std::sqrt(n) + 2), 0);
    std::vector<float> table(n / 2);
    resampler::RealFft(n, 1, a.data(), work.data(), table.data());
    std::vector<double> db(n / 2);
    // A full-scale sine on a bin reaches half the window's sum, hence gain / 2 for 0 dB; 1e-30
    // keeps the logarithm finite for silence.
    for (int k = 1; k < n / 2; ++k) db[k] = 20.0 * std::log10(std::hypot(a[2 * k], a[2 * k + 1]) / (gain / 2) + 1e-30);
    db[0] = 20.0 * std::log10(std::fabs(a[0]) / gain + 1e-30);
    return db;
}

// Ties keep the lowest bin; with nothing to search the result stays at bin 0 and -400 dB.
SpectrumPeak StrongestBin(const std::vector<double>& db, int from, int to, int skip, int guard) {
    SpectrumPeak peak;
    for (int k = from; k < to; ++k) {
        if (std::abs(k - skip) <= guard) continue;
        if (db[static_cast<std::size_t>(k)] > peak.db) peak = {k, db[static_cast<std::size_t>(k)]};
    }
    return peak;
}

}  // namespace resamplertest
