// WAV files for the resampler tests, written byte by byte so that odd headers can be made, and read back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace resamplertest {

using Bytes = std::vector<std::uint8_t>;

void Put(Bytes& out, std::uint32_t value, int bytes);
// A 16-byte PCM fmt body.
Bytes Fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint32_t byteRate,
          std::uint16_t blockAlign, std::uint16_t bits);
// A chunk: id, length, body and a pad byte after an odd body.
Bytes Chunk(const char* id, const Bytes& body);
// "RIFF", size, "WAVE", then the chunks in order.
Bytes Riff(const std::vector<Bytes>& chunks);
// A plain PCM file of interleaved samples given as values in [-1, 1], stored with `bits` bits.
Bytes PcmWav(int rate, int channels, int bits, const std::vector<double>& samples);

struct Wave {
    int channels = 0, rate = 0, bits = 0;
    std::uint32_t riffSize = 0, dataSize = 0;
    std::vector<std::int32_t> samples;  // signed sample values (8-bit ones minus 128)
};
// Reads a file with the converter's 44-byte header.
Wave ReadWave44(const std::string& path);

}  // namespace resamplertest
