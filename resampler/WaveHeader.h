// The WAV headers of the converter, in the RIFF layout every WAV reader and writer shares: the reading of an
// input header (the fmt chunk at byte 12, or after the ds64 chunk of an RF64 file, then the chunks up to
// "data"), and the output header with its size fields patched at the end (and a pad byte after odd data): 44
// bytes, or the 80-byte reserved header where the output may pass the 32-bit sizes, finished as RF64 where it
// does.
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
    std::uint64_t dataLength = 0;  // the ds64 chunk's data size in an RF64 file
};

// The output header as it was written, for PatchWaveSizes.
struct WaveOutputHeader {
    bool ds64Room = false;
    int blockAlign = 0;
};

// Reads the header from the start of f: the RIFF and "WAVE" ids are skipped without being compared, the
// fmt chunk must come first (after the ds64 chunk of an RF64 file, or a JUNK chunk that kept its place), and
// the chunks after it are scanned for "data" (odd lengths skip a pad byte). On success f stands at the first
// byte of the data body. False when the file ends before "data", when the fmt chunk is shorter than 16
// bytes, when an extensible one lacks its extension, or when an RF64 file has no ds64 chunk.
bool ReadWaveInput(std::FILE* f, WaveInput& info);

// The PCM header: channels, rate and bytes per sample, both size fields 0; the reserved one where dataBytes,
// the most the caller expects to write, passes the 32-bit sizes.
bool WriteWaveHeader(std::FILE* f, int channels, std::uint32_t rate, int bytesPerSample, std::uint64_t dataBytes,
                     WaveOutputHeader* header);

// Writes a pad byte after odd data, then the data size (the file's size before the pad less the header) and
// the RIFF size (size - 8, with the pad): in the 32-bit fields, or, behind a reserved header whose sizes pass
// them, in the ds64 chunk of an RF64 file. False when a write fails or a canonical file is too large for the
// 32-bit fields.
bool PatchWaveSizes(std::FILE* f, const WaveOutputHeader& header);

}  // namespace resampler
