// The WAV headers of the converter, in the RIFF layout every WAV reader and writer shares: the reading of an
// input header (the fmt chunk at byte 12, then the chunks up to "data"), and the 44-byte output header with
// its two size fields patched at the end (and a pad byte after odd data).
#pragma once

#include <cstdint>
#include <cstdio>

namespace resampler {

// The largest fmt body kept; longer bodies are read up to this size and the rest is skipped.
constexpr std::uint32_t kFmtBufferSize = 2304;

struct WaveInput {
    std::uint32_t riffSize = 0;
    std::uint32_t fmtLength = 0;
    std::uint16_t formatTag = 0;  // an extensible record's sub-format tag (0 when it names none)
    std::uint16_t channels = 0;   // as the header says; the converter takes its count from the caller
    std::uint32_t sampleRate = 0;
    std::uint32_t byteRate = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint32_t dataLength = 0;
};

// Reads the header from the start of f: the RIFF and "WAVE" ids are skipped without being compared, the
// fmt chunk must come first, and the chunks after it are scanned for "data" (odd lengths skip a pad
// byte). On success f stands at the first byte of the data body. False when the file ends before "data",
// when the fmt chunk is shorter than 16 bytes, or when an extensible one lacks its extension.
bool ReadWaveInput(std::FILE* f, WaveInput& info);

// The 44-byte PCM header: channels, rate and bytes per sample, both size fields 0.
bool WriteWaveHeader(std::FILE* f, int channels, std::uint32_t rate, int bytesPerSample);

// Writes a pad byte after odd data, then size - 44 (the data) at offset 40 and size - 8 (with the pad) at
// offset 4, size being the file's size before the pad. False when a write fails or the file is too large
// for the 32-bit fields.
bool PatchWaveSizes(std::FILE* f);

}  // namespace resampler
