/*
 * Finds five codebook indices for a set of LSPs, and sums chosen entries back into LSPs. Each
 * entry holds two frequency steps, so codebook k settles w[2k] and w[2k + 1] on top of w[2k - 1],
 * and a choice shifts the LSPs after it. Quantise therefore extends several partial paths codebook
 * by codebook, drops extensions that fail PartialChecks, and stores the winner in m_lastValid,
 * which a later call may fall back on. An object thus carries state between calls.
 */
#include "platform/qcelp/LspQuantiser.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/qcelp/QcelpTables.h"

namespace qcelp {

namespace {

constexpr int kSurvivors = 8;
// A set of widely spaced LSPs that passes every rate's checks.
constexpr int kSafeIndices[5] = {46, 93, 124, 33, 12};

// The codebooks as frequency differences.
struct Deltas {
    // Only the first 1 << kLspCodebookBits[k] entries of codebook k are written, so loops over
    // them need the same bound.
    double d[5][128][2];
    Deltas() {
        for (int k = 0; k < 5; ++k)
            for (int j = 0; j < (1 << kLspCodebookBits[k]); ++j) {
                d[k][j][0] = kLspCodebooks[k][j].first / 10000.0;
                d[k][j][1] = kLspCodebooks[k][j].second / 10000.0;
            }
    }
};
// Made on the first quantisation rather than when the library loads: a process that never encodes QCELP-13K
// does not compute them.
const Deltas& TheDeltas() {
    static const Deltas deltas;
    return deltas;
}

struct Path {
    double error = 0.0;
    double w[kOrder] = {};
    int indices[5] = {};
};

// The checks that can be made once the first `known` LSPs are there.
bool PartialChecks(Rate rate, const double w[kOrder], int known) {
    if (rate == Rate::Quarter) {
        // With known = 2 neither this loop nor the one below runs, so the first codebook's entries
        // all pass.
        for (int i = 3; i < known; ++i)
            if (w[i] - w[i - 2] < 0.08) return false;
    } else {
        for (int i = 4; i < known; ++i)
            if (w[i] - w[i - 4] < 0.0931) return false;
    }
    return known < kOrder || PassesLspChecks(rate, w);
}

}  // namespace

void LspOfIndices(const int indices[5], double w[kOrder]) {
    double sum = 0.0;
    for (int k = 0; k < 5; ++k) {
        const LspPair& pair = kLspCodebooks[k][indices[k]];
        sum += pair.first / 10000.0;
        w[2 * k] = sum;
        sum += pair.second / 10000.0;
        w[2 * k + 1] = sum;
    }
}

CLspQuantiser::CLspQuantiser() {
    for (auto& set : m_lastValid) std::memcpy(set, kSafeIndices, sizeof kSafeIndices);
}

void CLspQuantiser::Quantise(Rate rate, const double target[kOrder], int indices[5]) {
    // Weights: closely spaced LSPs (formants) count more.
    double weight[kOrder];
    for (int i = 0; i < kOrder; ++i) {
        // The outermost LSPs take 0 and 1 as neighbours. The floor of 0.005 caps each term at 200;
        // gaps of 0.02 and 0.05 give 50 + 20 = 70.
        const double below = target[i] - (i > 0 ? target[i - 1] : 0.0);
        const double above = (i < kOrder - 1 ? target[i + 1] : 1.0) - target[i];
        weight[i] = 1.0 / std::max(below, 0.005) + 1.0 / std::max(above, 0.005);
    }
    Path paths[kSurvivors], kept[kSurvivors];
    struct Step {
        double error;
        int from, entry;
    };
    Step steps[kSurvivors * 128];
    const Deltas& deltas = TheDeltas();
    int count = 1;
    for (int k = 0; k < 5; ++k) {
        const int size = 1 << kLspCodebookBits[k];
        int made = 0;
        for (int p = 0; p < count; ++p) {
            Path& from = paths[p];
            const double start = k > 0 ? from.w[2 * k - 1] : 0.0;
            for (int j = 0; j < size; ++j) {
                // These two slots are scratch: they end up holding the last entry tried, so the
                // survivors' values are recomputed below.
                from.w[2 * k] = start + deltas.d[k][j][0];
                from.w[2 * k + 1] = from.w[2 * k] + deltas.d[k][j][1];
                if (!PartialChecks(rate, from.w, 2 * k + 2)) continue;
                const double d0 = from.w[2 * k] - target[2 * k], d1 = from.w[2 * k + 1] - target[2 * k + 1];
                steps[made++] = {from.error + weight[2 * k] * d0 * d0 + weight[2 * k + 1] * d1 * d1, p, j};
            }
        }
        // No surviving path can be extended, so the stored set is returned.
        if (made == 0) break;
        const int keep = std::min(made, kSurvivors);
        std::partial_sort(steps, steps + keep, steps + made,
                          [](const Step& a, const Step& b) { return a.error < b.error; });
        for (int i = 0; i < keep; ++i) {
            // Several steps may extend the same path, so paths must stay intact until all
            // survivors are built.
            kept[i] = paths[steps[i].from];
            const double* pair = deltas.d[k][steps[i].entry];
            const double start = k > 0 ? kept[i].w[2 * k - 1] : 0.0;
            kept[i].w[2 * k] = start + pair[0];
            kept[i].w[2 * k + 1] = kept[i].w[2 * k] + pair[1];
            kept[i].indices[k] = steps[i].entry;
            kept[i].error = steps[i].error;
        }
        std::copy(kept, kept + keep, paths);
        count = keep;
        if (k == 4) {
            // The sort put the least error first, so paths[0] is the winner, and it has already
            // passed PassesLspChecks.
            int* last = m_lastValid[rate == Rate::Quarter ? 1 : 0];
            std::memcpy(last, paths[0].indices, sizeof paths[0].indices);
            std::memcpy(indices, last, 5 * sizeof(int));
            return;
        }
    }
    std::memcpy(indices, m_lastValid[rate == Rate::Quarter ? 1 : 0], 5 * sizeof(int));
}

}  // namespace qcelp
