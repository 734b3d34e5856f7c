// A spectrum analysis of converter outputs, and the strongest line of a stretch of it.
#pragma once

#include <vector>

namespace resamplertest {

// The spectrum of x (a power of two long) with a Kaiser window of β = 20 (side lobes far below -150 dB):
// levels in dB relative to a full-scale sine, bin k at k/x.size() of the rate.
std::vector<double> SpectrumDb(const std::vector<double>& x);

// The strongest bin of [from, to) of a spectrum, leaving out the bins within `guard` of `skip`.
struct SpectrumPeak {
    int bin = 0;
    double db = -400;
};
SpectrumPeak StrongestBin(const std::vector<double>& db, int from, int to, int skip, int guard);

}  // namespace resamplertest
