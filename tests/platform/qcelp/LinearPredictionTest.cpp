// LSPs to the filter and back, and the decoder's LSP checks as the quantiser meets them.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "platform/qcelp/LinearPrediction.h"
#include "platform/qcelp/LspQuantiser.h"

namespace {

using namespace qcelp;

// Ascending LSPs of every kind of spacing come back from their filter.
TEST(QcelpLinearPrediction, LspsComeBackFromTheirFilter) {
    const double sets[][kOrder] = {
        {0.0909, 0.1818, 0.2727, 0.3636, 0.4545, 0.5455, 0.6364, 0.7273, 0.8182, 0.9091},  // flat
        {0.035, 0.045, 0.15, 0.17, 0.36, 0.38, 0.55, 0.70, 0.85, 0.95},                    // sharp formants
        {0.01, 0.02, 0.03, 0.04, 0.05, 0.9, 0.92, 0.94, 0.96, 0.99},                       // crowded at both ends
    };
    for (const auto& w : sets) {
        double a[kOrder], back[kOrder];
        LspToLpc(w, a, false);
        ASSERT_TRUE(LpcToLsp(a, back));
        for (int i = 0; i < kOrder; ++i) EXPECT_NEAR(back[i], w[i], 1e-9) << i;
    }
}

// Whatever the target, the quantiser's indices pass the decoder's checks for the rate they are for.
TEST(QcelpLinearPrediction, QuantisedLspsPassTheDecodersChecks) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    CLspQuantiser quantiser;
    int quarterDiffers = 0;
    for (int round = 0; round < 300; ++round) {
        double target[kOrder];
        for (double& t : target) t = u(random);
        std::sort(target, target + kOrder);
        if (round % 3 == 0)
            for (int i = 0; i < kOrder; ++i) target[i] = 0.3 + 0.01 * i;  // far too close for any check
        for (const Rate rate : {Rate::Full, Rate::Half, Rate::Quarter}) {
            int indices[5];
            quantiser.Quantise(rate, target, indices);
            double w[kOrder];
            LspOfIndices(indices, w);
            EXPECT_TRUE(PassesLspChecks(rate, w)) << round;
            if (rate == Rate::Quarter) {
                int full[5];
                quantiser.Quantise(Rate::Full, target, full);
                quarterDiffers += !std::equal(full, full + 5, indices);
            }
        }
    }
    // The quarter rate's stricter checks change the choice at times.
    EXPECT_GT(quarterDiffers, 0);
}

}  // namespace
