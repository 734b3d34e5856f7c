// The QCP file (RIFF form "QLCM") of a variable-rate QCELP-13K stream: the 194 bytes before the packets
// ("fmt " of 150 bytes with the rate map, "vrat", the "data" chunk's header) and the pad byte after them.
// Readers take the length from the average bit rate field, so the header is made for the packets written.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qcelp {

inline constexpr std::size_t kQcpHeaderBytes = 194;

// The header of a file of `packets` packets whose rate bytes and payloads make dataBytes.
void MakeQcpHeader(std::uint32_t packets, std::uint32_t dataBytes, std::uint8_t out[kQcpHeaderBytes]);
// The average bit rate field that makes readers report packets * 20 ms for a file of fileBytes.
std::uint16_t QcpAverageBitRate(std::uint64_t fileBytes, std::uint32_t packets);

}  // namespace qcelp
