// Linear prediction of order 10: the analysis of a windowed block, and the line spectral pairs (LSPs, in units
// where 1.0 is 4 kHz) to and from the filter A(z) = 1 + sum a[i-1] z^-i. The decoder's filters are
// LspToLpc with its bandwidth expansion.
#pragma once

#include "platform/qcelp/Packet.h"

namespace qcelp {

inline constexpr int kOrder = 10;

// The predictor of a windowed block of n samples: autocorrelation with a Gaussian lag window of 60 Hz and a
// little white noise, Levinson's recursion. A block of silence gives the flat predictor (all 0).
void AnalyseBlock(const double* windowed, int n, double a[kOrder]);

// LSPs to A(z); with the decoder's bandwidth expansion (a[i-1] times 0.9883^i) where expand is set.
void LspToLpc(const double w[kOrder], double a[kOrder], bool expand);

// A(z) to its LSPs, ascending; false where the roots could not all be found (an unstable filter).
bool LpcToLsp(const double a[kOrder], double w[kOrder]);

// The decoder's checks of a frame's quantised LSPs at full, half and quarter rate (a failure is an erasure).
bool PassesLspChecks(Rate rate, const double w[kOrder]);

// y[i] = x[i] - sum a[k] y[i-1-k] for n samples; mem holds the last 10 outputs, newest last, and is updated.
void SynthesisFilter(const double a[kOrder], const double* x, double* y, int n, double mem[kOrder]);

}  // namespace qcelp
