// Uniform noise in [-1, 1) for the resampler's kernel tests, the same for the same seed.
#pragma once

#include <cstddef>
#include <random>
#include <vector>

namespace resamplertest {

inline std::vector<double> Noise(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<double> x(n);
    for (auto& v : x) v = d(rng);
    return x;
}

}  // namespace resamplertest
