// What the ffmpeg programs make of a QCP file: its packets by payload size, the decoded samples, and every
// line the decoder and demuxer print beyond the two that each QCP file gives (the rate byte the demuxer takes
// off, the length estimated from the bit rate). An "IFQ" line is a frame the decoder rejected.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/TestFiles.h"

namespace testsupport {

struct QcpReading {
    bool ok = false;
    std::string codec;
    std::map<int, int> packetsBySize;  // payload bytes (34, 16, 7, 3) -> packets
    std::size_t packets = 0;
    std::vector<std::int16_t> samples;
    double durationSeconds = 0.0;         // as ffprobe reports the file's length
    std::vector<std::string> complaints;  // unexpected lines on ffmpeg's standard error
    int Erasures() const;                 // the IFQ lines among them
};

QcpReading ReadQcp(const ScratchDir& dir, const std::string& path);

// The level of 16-bit samples in dB of full scale (-200 for silence).
double LevelDb(const std::vector<std::int16_t>& samples);

}  // namespace testsupport
