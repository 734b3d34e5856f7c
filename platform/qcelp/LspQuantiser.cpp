#include "platform/qcelp/LspQuantiser.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/qcelp/QcelpTables.h"

namespace qcelp {

namespace {

constexpr int kSurvivors = 8;
// A set of widely spaced LSPs that passes every rate's checks.
constexpr int kSafeIndices[5] = {46, 93, 124, 33, 12};

struct Path {
    double error = 0.0;
    double w[kOrder] = {};
    int indices[5] = {};
};

// The checks that can be made once the first `known` LSPs are there.
bool PartialChecks(Rate rate, const double w[kOrder], int known) {
    if (rate == Rate::Quarter) {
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
        const double below = target[i] - (i > 0 ? target[i - 1] : 0.0);
        const double above = (i < kOrder - 1 ? target[i + 1] : 1.0) - target[i];
        weight[i] = 1.0 / std::max(below, 0.005) + 1.0 / std::max(above, 0.005);
    }
    Path paths[kSurvivors];
    std::vector<Path> next(kSurvivors * 128);
    int count = 1;
    for (int k = 0; k < 5; ++k) {
        const int size = 1 << kLspCodebookBits[k];
        int made = 0;
        for (int p = 0; p < count; ++p) {
            const Path& from = paths[p];
            const double start = k > 0 ? from.w[2 * k - 1] : 0.0;
            for (int j = 0; j < size; ++j) {
                const LspPair& pair = kLspCodebooks[k][j];
                const double w0 = start + pair.first / 10000.0;
                const double w1 = w0 + pair.second / 10000.0;
                const double d0 = w0 - target[2 * k], d1 = w1 - target[2 * k + 1];
                Path& to = next[made];
                to.error = from.error + weight[2 * k] * d0 * d0 + weight[2 * k + 1] * d1 * d1;
                std::memcpy(to.w, from.w, sizeof to.w);
                to.w[2 * k] = w0;
                to.w[2 * k + 1] = w1;
                if (!PartialChecks(rate, to.w, 2 * k + 2)) continue;
                std::memcpy(to.indices, from.indices, sizeof to.indices);
                to.indices[k] = j;
                ++made;
            }
        }
        if (made == 0) break;
        const int keep = std::min(made, kSurvivors);
        std::partial_sort(next.begin(), next.begin() + keep, next.begin() + made,
                          [](const Path& a, const Path& b) { return a.error < b.error; });
        std::copy(next.begin(), next.begin() + keep, paths);
        count = keep;
        if (k == 4) {
            int* last = m_lastValid[rate == Rate::Quarter ? 1 : 0];
            std::memcpy(last, paths[0].indices, sizeof paths[0].indices);
            std::memcpy(indices, last, 5 * sizeof(int));
            return;
        }
    }
    std::memcpy(indices, m_lastValid[rate == Rate::Quarter ? 1 : 0], 5 * sizeof(int));
}

}  // namespace qcelp
