/*
 * Builds the header in memory from a packet count and a byte count, leaving it to the caller to
 * store it and to add the pad byte. Both counts must be final, because the sizes and the average
 * bit rate derive from them. The bit rate is worked backwards from file size and duration, so that
 * a reader's division gives the duration back.
 */
#include "platform/qcelp/QcpFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qcelp {

namespace {

constexpr std::uint8_t kQcelp13kGuid[16] = {0x41, 0x6D, 0x7F, 0x5E, 0x15, 0xB1, 0xD0, 0x11,
                                            0xBA, 0x91, 0x00, 0x80, 0x5F, 0xB4, 0xB9, 0x7E};
// Where readers stop reading the header before they estimate the length.
constexpr std::uint64_t kHeaderEstimateBytes = 170;

void Put16(std::uint8_t* p, unsigned v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void Put32(std::uint8_t* p, std::uint32_t v) {
    Put16(p, v & 0xFFFFu);
    Put16(p + 2, v >> 16);
}

}  // namespace

std::uint16_t QcpAverageBitRate(std::uint64_t fileBytes, std::uint32_t packets) {
    // 14000 is the rate of 35-byte packets every 20 ms (35 * 8 / 0.02); returning it here also
    // avoids a division by zero.
    if (packets == 0 || fileBytes <= kHeaderEstimateBytes) return 14000;
    // 100 packets of 35 bytes make a file of 3694 bytes: 3524 * 8 / 2 s = 14096.
    const double bps = std::round(static_cast<double>(fileBytes - kHeaderEstimateBytes) * 8.0 / (packets * 0.02));
    return static_cast<std::uint16_t>(std::clamp(bps, 1.0, 65535.0));
}

void MakeQcpHeader(std::uint32_t packets, std::uint32_t dataBytes, std::uint8_t out[kQcpHeaderBytes]) {
    std::memset(out, 0, kQcpHeaderBytes);
    // The pad counts in the RIFF size but not in the data size: 35 data bytes give a RIFF size of
    // 222.
    const std::uint64_t fileBytes = kQcpHeaderBytes + static_cast<std::uint64_t>(dataBytes) + (dataBytes & 1u);
    std::memcpy(out, "RIFF", 4);
    Put32(out + 4, static_cast<std::uint32_t>(fileBytes - 8));
    std::memcpy(out + 8, "QLCMfmt ", 8);
    Put32(out + 16, 150);
    out[20] = 1;  // major version: QCELP-13K
    std::memcpy(out + 22, kQcelp13kGuid, sizeof kQcelp13kGuid);
    Put16(out + 38, 2);
    std::memcpy(out + 40, "Qcelp 13K", 9);
    Put16(out + 120, QcpAverageBitRate(fileBytes, packets));
    Put16(out + 122, 35);   // the largest packet, rate byte included
    Put16(out + 124, 160);  // samples per packet
    Put16(out + 126, 8000);
    Put16(out + 128, 16);
    Put32(out + 130, 5);  // the rate map: payload size and rate byte of each rate
    const std::uint8_t map[10] = {34, 4, 16, 3, 7, 2, 3, 1, 0, 0};
    std::memcpy(out + 134, map, sizeof map);
    std::memcpy(out + 170, "vrat", 4);
    Put32(out + 174, 8);
    Put32(out + 178, 1);  // variable rate
    Put32(out + 182, packets);
    std::memcpy(out + 186, "data", 4);
    Put32(out + 190, dataBytes);
}

}  // namespace qcelp
