// The checksum, the input signal and the failure message of the golden checks.
#include "support/GoldenChecks.h"

#include <cinttypes>
#include <cstdio>

#include "support/TestFiles.h"

namespace testsupport {

std::uint64_t Fnv1a64(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ull;  // the offset basis
    for (std::uint8_t b : bytes) hash = (hash ^ b) * 0x100000001b3ull;
    return hash;
}

std::uint64_t FileChecksum(const std::string& path) { return Fnv1a64(ReadBytes(path)); }

std::vector<std::int32_t> GoldenSignal(std::size_t frames, int channels, int bits, std::uint32_t seed) {
    // The phase is a 32-bit fraction of a turn; its step rises from 2^32/1000 to 0.45·2^32 per frame.
    constexpr std::uint64_t kLowStep = 4294967ull, kHighStep = 1932735283ull;
    std::uint32_t noise = seed ? seed : 1;  // xorshift32 never leaves 0
    std::uint32_t phase = 0;
    std::vector<std::int32_t> out(frames * static_cast<std::size_t>(channels));
    for (std::size_t f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            // A parabola per half turn stands in for the sine: s·(2^23 - |s|)/2^22 for s in [-2^23, 2^23)
            // peaks at ±2^22, half of full scale at 24 bits; the noise adds less than ±2^18.
            const std::int64_t s = static_cast<std::int32_t>(phase + static_cast<std::uint32_t>(c) * 0x40000000u) >> 8;
            const std::int64_t sweep = s * ((std::int64_t{1} << 23) - (s < 0 ? -s : s)) / (std::int64_t{1} << 22);
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            const std::int32_t v = static_cast<std::int32_t>(sweep) + (static_cast<std::int32_t>(noise) >> 13);
            out[f * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = v >> (24 - bits);
        }
        phase += static_cast<std::uint32_t>(kLowStep + (kHighStep - kLowStep) * f / (frames ? frames : 1));
    }
    return out;
}

::testing::AssertionResult MatchesGolden(const char*, const char*, const char*, const char*, std::uint64_t actual,
                                         std::uint64_t expected, const std::string& what, const char* sourceFile) {
    if (actual == expected) return ::testing::AssertionSuccess();
    char values[96];
    std::snprintf(values, sizeof values, "expected 0x%016" PRIx64 ", got 0x%016" PRIx64, expected, actual);
    char sed[64];
    std::snprintf(sed, sizeof sed, "s/0x%016" PRIx64 "/0x%016" PRIx64 "/", expected, actual);
    return ::testing::AssertionFailure()
           << "golden check " << what << ": " << values << ".\n"
           << "If the change of these bytes is deliberate, re-pin it with\n"
           << "  sed -i '" << sed << "' " << sourceFile << "\n"
           << "rebuild, run the test again, and say in the commit message why the bytes changed.";
}

}  // namespace testsupport
