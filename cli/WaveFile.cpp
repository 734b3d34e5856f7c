/*
 * Reads WAV headers and moves samples between files and memory. ReadLayout is the common way in:
 * it opens the file and has the riff parser find the format and data, from which ReadWaveFormat
 * fills the WaveFormat that WritePlainCopy and ReadWaveSamples rely on for offset and size. The
 * writers put a canonical header in front of the samples and a pad byte behind odd data. Failure
 * is a false return, or tag 0 from WaveFormatTag.
 */
#include "cli/WaveFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#include "platform/riff/ChunkWalk.h"
#include "platform/riff/RiffFile.h"
#include "platform/riff/RiffHeader.h"
#include "platform/riff/WaveFormat.h"

namespace cli {

namespace {

// Little-endian: the bytes 34 12 give 0x1234. At most four bytes fit the result.
unsigned Le(const unsigned char* p, int bytes) {
    unsigned v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<unsigned>(p[i]) << (8 * i);
    return v;
}

void PutLe(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

using FilePtr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Opens the WAV file and walks its chunks to its fmt and data chunks. With `rf64` a file that begins with
// "RF64" (the 64-bit form, whose ds64 chunk is skipped like any other) is walked too. The file stays open
// in `file` for the caller's further reads.
bool ReadLayout(const std::string& path, bool rf64, FilePtr& file, riff::WaveLayout& layout) {
    file.reset(std::fopen(path.c_str(), "rb"));
    if (!file) return false;
    riff::StdioFile bytes(file.get());
    // The parser's rules: ids checked, chunks in any order, the stored data size as it stands.
    riff::WaveRules rules;
    unsigned char ids[12] = {};
    // The parser's id check is switched off only once both ids, RF64 at 0 and WAVE at 8, have been
    // matched here, so other files still go through it.
    if (rf64 && bytes.ReadAt(0, ids, 12) && std::string(ids, ids + 4) == "RF64" &&
        std::string(ids + 8, ids + 12) == "WAVE")
        rules.checkIds = false;
    return riff::ReadWaveLayout(bytes, rules, &layout) == riff::WaveVerdict::Ok;
}

}  // namespace

unsigned WaveFormatTag(const std::string& path) {
    FilePtr file(nullptr, std::fclose);
    riff::WaveLayout layout;
    return ReadLayout(path, true, file, layout) ? layout.format.wfx.wFormatTag : 0;
}

bool ReadWaveFormat(const std::string& path, WaveFormat& format) {
    FilePtr file(nullptr, std::fclose);
    riff::WaveLayout layout;
    if (!ReadLayout(path, false, file, layout)) return false;
    riff::StdioFile bytes(file.get());
    format.tag = layout.format.wfx.wFormatTag;
    format.channels = layout.format.wfx.nChannels;
    format.rate = layout.format.wfx.nSamplesPerSec;
    format.blockAlign = layout.format.wfx.nBlockAlign;
    format.bits = layout.format.wfx.wBitsPerSample;
    format.dataOffset = layout.dataStart;
    format.dataSize = layout.dataSize;
    // The converter reads a header whose fmt chunk comes first, right after "WAVE".
    unsigned char first[4] = {};
    // Offset 12 is the first chunk's id, after "RIFF", the size and "WAVE".
    format.plainHeader = bytes.ReadAt(12, first, 4) && std::string(first, first + 4) == "fmt ";
    return true;
}

bool WritePlainCopy(const std::string& in, const WaveFormat& format, const std::string& out) {
    // The 32-bit RIFF size counts 36 header bytes besides the samples, so larger data is refused
    // before the cast below could cut its size.
    if (format.dataSize > 0xFFFFFFFFull - 36) return false;
    const auto size = static_cast<std::uint32_t>(format.dataSize);
    // The samples keep their kind: integer PCM or float.
    WAVEFORMATEX wfx =
        riff::PcmWaveFormat(static_cast<WORD>(format.channels), format.rate, static_cast<WORD>(format.bits));
    wfx.wFormatTag = static_cast<WORD>(format.tag);
    const auto header = riff::CanonicalHeader(wfx, static_cast<DWORD>(riff::RiffSizeFor(size)), size);
    std::ifstream source(in, std::ios::binary);
    std::ofstream target(out, std::ios::binary);
    target.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    source.seekg(static_cast<std::streamoff>(format.dataOffset));
    std::vector<char> block(1 << 20);
    // Counts the data chunk alone, so chunks after the samples are not copied; the last read is
    // shortened to what is left.
    std::uint64_t left = format.dataSize;
    while (left > 0 && source && target) {
        source.read(block.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(left, block.size())));
        target.write(block.data(), source.gcount());
        if (source.gcount() == 0) break;
        left -= static_cast<std::uint64_t>(source.gcount());
    }
    if (riff::PadBytes(size)) target.put('\0');
    // Flushing here brings a late write error into the result.
    return static_cast<bool>(target.flush());
}

// Gives one value per frame, the first channel's, scaled from -1 to just below 1. Integer PCM of
// 8, 16, 24 or 32 bits is taken; anything else returns false with the samples untouched.
bool ReadWaveSamples(const std::string& path, std::vector<double>& samples, WaveFormat& format) {
    if (!ReadWaveFormat(path, format) || format.tag != 1 || format.channels == 0 || format.bits < 8 ||
        format.bits > 32 || format.bits % 8 != 0)
        return false;
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(format.dataOffset));
    std::string data(static_cast<std::size_t>(format.dataSize), '\0');
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    // A file shorter than its header says gives the whole frames it has; the loop's test drops a
    // broken last one.
    data.resize(static_cast<std::size_t>(in.gcount()));
    const unsigned bytes = format.bits / 8;
    const std::size_t frame = static_cast<std::size_t>(bytes) * format.channels;
    samples.clear();
    samples.reserve(data.size() / frame);
    for (std::size_t at = 0; at + frame <= data.size(); at += frame) {
        const auto* p = reinterpret_cast<const unsigned char*>(data.data() + at);
        if (bytes == 1) {
            // 8-bit WAV samples are unsigned around 128: 0 gives -1, 128 gives 0, 255 gives
            // 0.9921875.
            samples.push_back((static_cast<int>(p[0]) - 128) / 128.0);
            continue;
        }
        // Shifting the sample to the top of 32 bits puts its sign bit in place, so one divisor
        // serves the widths above 8 bits: 24-bit FF FF FF becomes 0xFFFFFF00, or -256, and so
        // -1/8388608.
        std::uint32_t v = Le(p, static_cast<int>(bytes)) << (32 - 8 * bytes);
        samples.push_back(static_cast<std::int32_t>(v) / 2147483648.0);
    }
    return true;
}

bool WriteWave24(const std::string& path, unsigned rate, const std::vector<double>& samples) {
    const std::uint32_t dataSize = static_cast<std::uint32_t>(samples.size() * 3);
    const auto header = riff::CanonicalHeader(riff::PcmWaveFormat(1, rate, 24),
                                              static_cast<DWORD>(riff::RiffSizeFor(dataSize)), dataSize);
    std::string out(header.begin(), header.end());
    out.reserve(out.size() + dataSize);
    for (const double s : samples) {
        // Full scale is lopsided: -1.0 gives -8388608, which fits 24 bits, but 1.0 gives 8388608
        // and is held to 8388607.
        const long v = std::clamp(std::lround(s * 8388608.0), -8388608L, 8388607L);
        PutLe(out, static_cast<std::uint32_t>(v), 3);
    }
    if (riff::PadBytes(dataSize)) out.push_back('\0');
    std::ofstream file(path, std::ios::binary);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    return static_cast<bool>(file.flush());
}

}  // namespace cli
