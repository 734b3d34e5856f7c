// One QCELP-13K packet: its rate, the parameters it carries, and their packing into the payload bytes (most
// significant bit first, the unused bits of the last byte 0) as the decoder reads them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qcelp {

// The rate byte of each rate.
enum class Rate : std::uint8_t { Blank = 0, Eighth = 1, Quarter = 2, Half = 3, Full = 4 };

inline constexpr std::size_t kMaxPayloadBytes = 34;

// Everything a packet of any rate carries; a rate leaves the fields it has not at 0.
struct FrameParams {
    Rate rate = Rate::Full;
    int lspIndex[5] = {};  // full, half and quarter rate: the split codebook indices
    int lspBit[10] = {};   // eighth rate: one bit per LSP
    int cbGain[16] = {};   // 16 (full), 4 (half), 5 (quarter) or 1 (eighth) gain codes
    int cbIndex[16] = {};  // full and half rate: codebook index and sign per codebook subframe
    int cbSign[16] = {};
    int pitchLag[4] = {};  // full and half rate: lag code (0: off), half-sample flag and gain code
    int pitchFrac[4] = {};
    int pitchGain[4] = {};
    int cbSeed = 0;  // eighth rate: four free bits of the noise seed
    int reserved = 0;
};

// The payload bytes of a rate (34, 16, 7, 3, 0), without the rate byte.
std::size_t PayloadBytes(Rate rate);
// Writes the payload of params.rate into out (room for kMaxPayloadBytes); returns its size.
std::size_t Pack(const FrameParams& params, std::uint8_t* out);
// Reads a payload of the given rate (PayloadBytes(rate) bytes) into params.
void Unpack(Rate rate, const std::uint8_t* payload, FrameParams* params);

}  // namespace qcelp
