#include "resampler/WaveHeader.h"

#include <cstring>
#include <sys/types.h>

namespace resampler {

namespace {

std::uint32_t Le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void Put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

bool ReadExactly(std::FILE* f, void* buffer, std::size_t bytes) { return std::fread(buffer, 1, bytes, f) == bytes; }

bool Skip(std::FILE* f, std::uint64_t bytes) { return bytes == 0 || fseeko(f, static_cast<off_t>(bytes), SEEK_CUR) == 0; }

}  // namespace

bool ReadWaveInput(std::FILE* f, WaveInput& info) {
    std::uint8_t head[20];
    if (!ReadExactly(f, head, sizeof head)) return false;
    info.riffSize = Le32(head + 4);
    info.fmtLength = Le32(head + 16);
    if (info.fmtLength < 16) return false;

    std::uint8_t fmt[kFmtBufferSize];
    const std::uint32_t kept = info.fmtLength < kFmtBufferSize ? info.fmtLength : kFmtBufferSize;
    if (!ReadExactly(f, fmt, kept)) return false;
    if (!Skip(f, static_cast<std::uint64_t>(info.fmtLength - kept) + (info.fmtLength & 1))) return false;
    info.formatTag = Le16(fmt);
    info.channels = Le16(fmt + 2);
    info.sampleRate = Le32(fmt + 4);
    info.byteRate = Le32(fmt + 8);
    info.blockAlign = Le16(fmt + 12);
    info.bitsPerSample = Le16(fmt + 14);

    for (;;) {
        std::uint8_t chunk[8];
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, f);
        if (got != sizeof chunk || std::feof(f)) return false;
        const std::uint32_t length = Le32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0) {
            info.dataLength = length;
            return true;
        }
        if (!Skip(f, static_cast<std::uint64_t>(length) + (length & 1))) return false;
    }
}

bool WriteWaveHeader(std::FILE* f, int channels, std::uint32_t rate, int bytesPerSample) {
    std::uint8_t h[44] = {};
    std::memcpy(h, "RIFF", 4);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    Put32(h + 16, 16);
    Put16(h + 20, 1);
    Put16(h + 22, static_cast<std::uint32_t>(channels));
    Put32(h + 24, rate);
    Put32(h + 28, static_cast<std::uint32_t>(bytesPerSample) * rate * static_cast<std::uint32_t>(channels));
    Put16(h + 32, static_cast<std::uint32_t>(channels * bytesPerSample));
    Put16(h + 34, static_cast<std::uint32_t>(bytesPerSample * 8));
    std::memcpy(h + 36, "data", 4);
    return std::fwrite(h, 1, sizeof h, f) == sizeof h;
}

bool PatchWaveSizes(std::FILE* f) {
    if (fseeko(f, 0, SEEK_END) != 0) return false;
    const off_t size = ftello(f);
    if (size < 44 || static_cast<std::uint64_t>(size) - 8 > 0xFFFFFFFFull) return false;
    std::uint8_t field[4];
    Put32(field, static_cast<std::uint32_t>(size - 8));
    if (fseeko(f, 4, SEEK_SET) != 0 || std::fwrite(field, 1, 4, f) != 4) return false;
    Put32(field, static_cast<std::uint32_t>(size - 44));
    if (fseeko(f, 40, SEEK_SET) != 0 || std::fwrite(field, 1, 4, f) != 4) return false;
    return std::fflush(f) == 0;
}

}  // namespace resampler
