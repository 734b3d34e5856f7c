#include "cli/media/WaveFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

namespace cli {

namespace {

constexpr std::uint16_t kExtensibleTag = 0xFFFE;
// The sub-format GUID of an extensible header is a wave-format tag in its first two bytes followed by the
// tail of the audio base GUID, 0000xxxx-0000-0010-8000-00AA00389B71, as stored.
constexpr unsigned char kAudioGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                              0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// No header has more chunks before its audio than this.
constexpr int kMostChunks = 4096;

unsigned Le(const unsigned char* p, int bytes) {
    unsigned v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<unsigned>(p[i]) << (8 * i);
    return v;
}

bool ReadAt(const ReadOnlyFile& file, std::uint64_t offset, unsigned char* out, std::size_t n) {
    return file.ReadAt(offset, out, n) == n;
}

// The fmt chunk's body (`size` bytes at `body`) into `format`; false when it is too short, or an extensible
// header without its extension.
bool ReadFormatChunk(const ReadOnlyFile& file, std::uint64_t body, std::uint32_t size, WaveFormat& format) {
    unsigned char fmt[40] = {};
    const std::size_t kept = std::min<std::uint32_t>(size, sizeof fmt);
    if (size < 16 || !ReadAt(file, body, fmt, kept)) return false;
    format.tag = Le(fmt, 2);
    format.channels = Le(fmt + 2, 2);
    format.rate = Le(fmt + 4, 4);
    format.blockAlign = Le(fmt + 12, 2);
    format.bits = Le(fmt + 14, 2);
    if (format.tag != kExtensibleTag) return true;
    if (kept < 40 || Le(fmt + 16, 2) < 22) return false;
    // An extensible header names its samples by its sub-format; one outside the audio GUIDs has no tag.
    format.tag = std::memcmp(fmt + 26, kAudioGuidTail, sizeof kAudioGuidTail) == 0 ? Le(fmt + 24, 2) : 0;
    return true;
}

// Walks the WAV file's chunks, in any order, to its fmt and data chunks; the data size is the stored one.
// With `rf64` a file that begins with "RF64" (the 64-bit form, whose ds64 chunk is skipped like any other) is
// walked too.
bool ReadLayout(const ReadOnlyFile& file, bool rf64, WaveFormat& format) {
    format = WaveFormat{};
    unsigned char head[12] = {};
    const std::uint64_t total = file.Size();
    if (total < 12 || !ReadAt(file, 0, head, sizeof head)) return false;
    const bool riff = std::memcmp(head, "RIFF", 4) == 0 || (rf64 && std::memcmp(head, "RF64", 4) == 0);
    if (!riff || std::memcmp(head + 8, "WAVE", 4) != 0) return false;
    bool haveFormat = false, haveData = false;
    std::uint64_t at = 12;
    for (int n = 0; n < kMostChunks && at + 8 <= total && !(haveFormat && haveData); ++n) {
        unsigned char chunk[8];
        if (!ReadAt(file, at, chunk, sizeof chunk)) break;
        const std::uint32_t size = Le(chunk + 4, 4);
        const std::uint64_t body = at + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0 && !haveFormat) {
            if (!ReadFormatChunk(file, body, size, format)) return false;
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0 && !haveData) {
            format.dataOffset = body;
            format.dataSize = size;
            haveData = true;
        }
        at = body + size + (size & 1);
    }
    return haveFormat && haveData;
}

}  // namespace

std::string WaveHeader(unsigned tag, unsigned channels, unsigned rate, unsigned bits, std::uint32_t dataSize) {
    const unsigned blockAlign = channels * bits / 8;
    std::string header;
    header.reserve(44);
    header += "RIFF";
    PutLe(header, 36 + dataSize + (dataSize & 1), 4);
    header += "WAVEfmt ";
    PutLe(header, 16, 4);
    PutLe(header, tag, 2);
    PutLe(header, channels, 2);
    PutLe(header, rate, 4);
    PutLe(header, blockAlign * rate, 4);
    PutLe(header, blockAlign, 2);
    PutLe(header, bits, 2);
    header += "data";
    PutLe(header, dataSize, 4);
    return header;
}

void PutLe(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

unsigned WaveFormatTag(const std::string& path) { return WaveFormatTag(ReadOnlyFile(path)); }

unsigned WaveFormatTag(const ReadOnlyFile& file) {
    WaveFormat format;
    return ReadLayout(file, true, format) ? format.tag : 0;
}

bool IsRf64(const ReadOnlyFile& file) {
    unsigned char head[12] = {};
    return ReadAt(file, 0, head, sizeof head) && std::memcmp(head, "RF64", 4) == 0 &&
           std::memcmp(head + 8, "WAVE", 4) == 0;
}

bool ReadWaveFormat(const std::string& path, WaveFormat& format) {
    const ReadOnlyFile file(path);
    if (!ReadLayout(file, false, format)) return false;
    // The converter reads a header whose fmt chunk comes first, right after "WAVE".
    unsigned char first[4] = {};
    format.plainHeader = ReadAt(file, 12, first, 4) && std::memcmp(first, "fmt ", 4) == 0;
    return true;
}

bool WritePlainCopy(const std::string& in, const WaveFormat& format, const std::string& out) {
    if (format.dataSize > 0xFFFFFFFFull - 36) return false;
    const auto size = static_cast<std::uint32_t>(format.dataSize);
    // The samples keep their kind: integer PCM or float.
    const std::string header = WaveHeader(format.tag, format.channels, format.rate, format.bits, size);
    std::ifstream source(in, std::ios::binary);
    std::ofstream target(out, std::ios::binary);
    target.write(header.data(), static_cast<std::streamsize>(header.size()));
    source.seekg(static_cast<std::streamoff>(format.dataOffset));
    std::vector<char> block(1 << 20);
    std::uint64_t left = format.dataSize;
    while (left > 0 && source && target) {
        source.read(block.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(left, block.size())));
        target.write(block.data(), source.gcount());
        if (source.gcount() == 0) break;
        left -= static_cast<std::uint64_t>(source.gcount());
    }
    if (size & 1) target.put('\0');
    return static_cast<bool>(target.flush());
}

bool ReadWaveSamples(const std::string& path, std::vector<double>& samples, WaveFormat& format) {
    if (!ReadWaveFormat(path, format) || format.tag != 1 || format.channels == 0 || format.bits < 8 ||
        format.bits > 32 || format.bits % 8 != 0)
        return false;
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(format.dataOffset));
    std::string data(static_cast<std::size_t>(format.dataSize), '\0');
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    data.resize(static_cast<std::size_t>(in.gcount()));
    const unsigned bytes = format.bits / 8;
    const std::size_t frame = static_cast<std::size_t>(bytes) * format.channels;
    samples.clear();
    samples.reserve(data.size() / frame);
    for (std::size_t at = 0; at + frame <= data.size(); at += frame) {
        const auto* p = reinterpret_cast<const unsigned char*>(data.data() + at);
        if (bytes == 1) {
            samples.push_back((static_cast<int>(p[0]) - 128) / 128.0);
            continue;
        }
        std::uint32_t v = Le(p, static_cast<int>(bytes)) << (32 - 8 * bytes);
        samples.push_back(static_cast<std::int32_t>(v) / 2147483648.0);
    }
    return true;
}

bool WriteWave24(const std::string& path, unsigned rate, const std::vector<double>& samples) {
    const std::uint32_t dataSize = static_cast<std::uint32_t>(samples.size() * 3);
    std::string out = WaveHeader(1, 1, rate, 24, dataSize);
    out.reserve(out.size() + dataSize + 1);
    for (const double s : samples) {
        const long v = std::clamp(std::lround(s * 8388608.0), -8388608L, 8388607L);
        PutLe(out, static_cast<std::uint32_t>(v), 3);
    }
    if (dataSize & 1) out.push_back('\0');
    std::ofstream file(path, std::ios::binary);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    return static_cast<bool>(file.flush());
}

}  // namespace cli
