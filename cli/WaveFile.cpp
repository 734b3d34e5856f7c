#include "cli/WaveFile.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <vector>

#include "platform/riff/RiffHeader.h"
#include "platform/riff/WaveFormat.h"

namespace cli {

namespace {

unsigned Le(const unsigned char* p, int bytes) {
    unsigned v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<unsigned>(p[i]) << (8 * i);
    return v;
}

void PutLe(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

}  // namespace

bool ReadWaveFormat(const std::string& path, WaveFormat& format) {
    std::ifstream in(path, std::ios::binary);
    unsigned char riff[12];
    if (!in.read(reinterpret_cast<char*>(riff), sizeof riff) || std::string(riff, riff + 4) != "RIFF" ||
        std::string(riff + 8, riff + 12) != "WAVE")
        return false;
    bool haveFormat = false, first = true;
    unsigned char chunk[8];
    while (in.read(reinterpret_cast<char*>(chunk), sizeof chunk)) {
        const unsigned length = Le(chunk + 4, 4);
        const std::string id(chunk, chunk + 4);
        if (id == "fmt ") {
            unsigned char fmt[40] = {};
            if (length < 16) return false;
            in.read(reinterpret_cast<char*>(fmt), std::min<unsigned>(length, sizeof fmt));
            if (!in) return false;
            format.tag = Le(fmt, 2);
            format.channels = Le(fmt + 2, 2);
            format.rate = Le(fmt + 4, 4);
            format.blockAlign = Le(fmt + 12, 2);
            format.bits = Le(fmt + 14, 2);
            if (format.tag == 0xFFFE && length >= 40) format.tag = Le(fmt + 24, 2);
            format.plainHeader = first;
            haveFormat = true;
            in.seekg(static_cast<std::streamoff>(length - std::min<unsigned>(length, sizeof fmt) + (length & 1)),
                     std::ios::cur);
            continue;
        }
        if (id == "data" && haveFormat) {
            format.dataOffset = static_cast<std::uint64_t>(in.tellg());
            format.dataSize = length;
            return true;
        }
        first = false;
        in.seekg(static_cast<std::streamoff>(length) + (length & 1), std::ios::cur);
    }
    return false;
}

bool WritePlainCopy(const std::string& in, const WaveFormat& format, const std::string& out) {
    if (format.dataSize > 0xFFFFFFFFull - 36) return false;
    const auto size = static_cast<std::uint32_t>(format.dataSize);
    // The samples keep their kind: integer PCM or float.
    WAVEFORMATEX wfx = riff::PcmWaveFormat(static_cast<WORD>(format.channels), format.rate, static_cast<WORD>(format.bits));
    wfx.wFormatTag = static_cast<WORD>(format.tag);
    const auto header = riff::CanonicalHeader(wfx, static_cast<DWORD>(riff::RiffSizeFor(size)), size);
    std::ifstream source(in, std::ios::binary);
    std::ofstream target(out, std::ios::binary);
    target.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    source.seekg(static_cast<std::streamoff>(format.dataOffset));
    std::vector<char> block(1 << 20);
    std::uint64_t left = format.dataSize;
    while (left > 0 && source && target) {
        source.read(block.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(left, block.size())));
        target.write(block.data(), source.gcount());
        if (source.gcount() == 0) break;
        left -= static_cast<std::uint64_t>(source.gcount());
    }
    if (riff::PadBytes(size)) target.put('\0');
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
    const auto header = riff::CanonicalHeader(riff::PcmWaveFormat(1, rate, 24),
                                              static_cast<DWORD>(riff::RiffSizeFor(dataSize)), dataSize);
    std::string out(header.begin(), header.end());
    out.reserve(out.size() + dataSize);
    for (const double s : samples) {
        const long v = std::clamp(std::lround(s * 8388608.0), -8388608L, 8388607L);
        PutLe(out, static_cast<std::uint32_t>(v), 3);
    }
    if (riff::PadBytes(dataSize)) out.push_back('\0');
    std::ofstream file(path, std::ios::binary);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    return static_cast<bool>(file.flush());
}

}  // namespace cli
