// The constant tables of QCELP-13K (the 13 kbit/s Qualcomm code-excited linear prediction codec) as its
// decoder uses them, in the integer units they are stored in, and the bit layout of each rate's packet.
// tests/platform/qcelp/QcelpTablesTest.cpp compares every entry with the tables of the codec's material.
#pragma once

#include <cstdint>

namespace qcelp {

// One entry of a split LSP codebook: the two frequency differences it adds, times 10000 (1.0 = 4 kHz).
struct LspPair {
    std::int16_t first;
    std::int16_t second;
};

// Codebook k (0..4) is indexed by the k-th LSP index of 6, 7, 7, 6 and 6 bits.
inline constexpr int kLspCodebookBits[5] = {6, 7, 7, 6, 6};
extern const LspPair* const kLspCodebooks[5];

// The gain magnitude of each gain code G1 (0..60), times 8192 (multiples of 1/8).
extern const double kGainX8192[61];
// The circular codebooks: full rate's (10-sample vectors, times 100) and half rate's sparse one (times 2).
extern const std::int16_t kFullCodebookX100[128];
extern const std::int8_t kHalfCodebookX2[128];
// The first eleven taps of the quarter rate's symmetric 21-tap noise filter (the 11th is the centre).
extern const double kQuarterNoiseFirHalf[11];
// The first four taps of the symmetric 8-tap interpolator of a half-sample pitch lag.
extern const double kHalfLagInterpolator[4];

// The fields a packet carries; an indexed one (an LSP index, a subframe's gain) carries its index beside it.
enum class Field : std::uint8_t {
    LspIndex,
    LspBit,
    CbGain,
    CbIndex,
    CbSign,
    PitchLag,
    PitchFrac,
    PitchGain,
    CbSeed,
    Reserved
};

// A run of bits of a field, most significant first in the packet: bits hi down to lo of field[index].
struct FieldBits {
    Field field;
    std::uint8_t index;
    std::uint8_t hi;
    std::uint8_t lo;
};

extern const FieldBits kFullFields[78];
extern const FieldBits kHalfFields[33];
extern const FieldBits kQuarterFields[12];
extern const FieldBits kEighthFields[16];

}  // namespace qcelp
