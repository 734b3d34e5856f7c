// Finding and measuring the MPEG audio stream of a file (layers I to III, MPEG-1, 2 and 2.5), with the
// Xing, Info and VBRI headers of variable bit rate files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tamtag {

// One decoded 4-byte MPEG audio frame header.
struct FrameHeader {
    int version = 0;          // 10 for MPEG-1, 20 for MPEG-2, 25 for MPEG-2.5
    int layer = 0;            // 1, 2 or 3
    int bitrateKbps = 0;
    int sampleRate = 0;
    int channels = 0;         // 1 for single channel, 2 otherwise
    int samplesPerFrame = 0;
    int length = 0;           // bytes of the whole frame, header included
    bool crc = false;         // a 16-bit CRC follows the header
};

// Parses the four bytes at p. Free-format frames (bit rate index 0) and every reserved value are rejected.
std::optional<FrameHeader> ParseFrameHeader(const std::uint8_t* p);

// What LoadMp3 reports about a file's MPEG audio.
struct StreamSummary {
    bool valid = false;
    long bitrate = 0;         // bit/s
    int sampleRate = 0;
    int channels = 0;
    std::uint32_t seconds = 0;  // rounded; 1 for any stream shorter than half a second
    double exactSeconds = 0;
};

// Measures the MPEG audio stream of the named file (UTF-8 path). Never throws; a file that cannot be read
// or holds no MPEG audio gives valid = false.
StreamSummary MeasureMpegStream(const std::string& path);

}  // namespace tamtag
