// The split vector quantiser of the LSPs at full, half and quarter rate: a tree search over the five codebooks
// of differences that keeps the best few paths by the weighted error of the running sums, and returns the best
// index set that passes the decoder's checks for the rate (or the last set that did, when none does).
#pragma once

#include "platform/qcelp/LinearPrediction.h"
#include "platform/qcelp/Packet.h"

namespace qcelp {

// The LSPs of a set of indices.
void LspOfIndices(const int indices[5], double w[kOrder]);

class CLspQuantiser {
public:
    CLspQuantiser();
    // Quantises target (ascending LSPs) for rate (Full, Half or Quarter); writes the indices.
    void Quantise(Rate rate, const double target[kOrder], int indices[5]);

private:
    int m_lastValid[2][5];  // by check: full and half, quarter
};

}  // namespace qcelp
