// The little of RIFF WAVE files the program reads and writes itself: the format of a file the converter is
// given, the samples of the test files the response measurement makes and reads back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/media/ReadOnlyFile.h"

namespace cli {

struct WaveFormat {
    unsigned tag = 0;  // 1 PCM, 3 float; an extensible header gives its sub-format's tag
    unsigned channels = 0, rate = 0, bits = 0, blockAlign = 0;
    std::uint64_t dataOffset = 0, dataSize = 0;
    // The fmt chunk is the first chunk: the layout the converter reads (plain or extensible, PCM or float).
    bool plainHeader = false;
};

// The fmt chunk and the place of the data chunk, found by walking the chunks. False when it is no WAV file.
bool ReadWaveFormat(const std::string& path, WaveFormat& format);
// The format tag of a WAV file's samples (an extensible header's sub-format tag), RF64 files included;
// 0 when it is no WAV file.
unsigned WaveFormatTag(const std::string& path);
unsigned WaveFormatTag(const ReadOnlyFile& file);
// Whether the file is a WAV file in the 64-bit form: "RF64" and "WAVE", the sizes in its ds64 chunk.
bool IsRf64(const ReadOnlyFile& file);
// The samples of the first channel of an integer PCM file, scaled to [-1, 1).
bool ReadWaveSamples(const std::string& path, std::vector<double>& samples, WaveFormat& format);
// Writes the file's samples behind a 44-byte plain header of their tag (for chunks before fmt).
bool WritePlainCopy(const std::string& in, const WaveFormat& format, const std::string& out);
// Writes a mono 24-bit PCM file of samples in [-1, 1).
bool WriteWave24(const std::string& path, unsigned rate, const std::vector<double>& samples);

// The 44-byte header of a file whose fmt chunk comes first and whose `dataSize` bytes of samples follow it.
std::string WaveHeader(unsigned tag, unsigned channels, unsigned rate, unsigned bits, std::uint32_t dataSize);
// Appends the low `bytes` bytes of `value`, least significant first.
void PutLe(std::string& out, std::uint32_t value, int bytes);

}  // namespace cli
