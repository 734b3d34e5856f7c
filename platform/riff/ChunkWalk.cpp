/*
 * Finds the fmt and data chunks of a WAV file by one of two walks, chosen by the rules, and
 * records where the samples start and how long they are. Both walks read the fmt body through
 * ReadFormat and step from chunk to chunk by the stored size plus its pad byte. The layout is
 * cleared first and filled along the way, so after a failure it holds what was read until then.
 */
#include "platform/riff/ChunkWalk.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/riff/LittleEndian.h"
#include "platform/riff/RiffHeader.h"

namespace riff {

namespace {

constexpr unsigned long long kFirstChunk = 12;

WaveVerdict ReadFormat(ByteFile& file, unsigned long long body, DWORD size, const WaveRules& rules,
                       WaveLayout* layout) {
    layout->formatSize = size;
    if (size < 16) return WaveVerdict::FormatTooShort;
    // At least the 16 plain bytes are read even if the rules keep fewer, but no more than the
    // chunk claims: with formatKeep 40, a size of 18 gives 18 and a size of 1000 gives 40.
    const DWORD kept = std::min(size, std::max<DWORD>(rules.formatKeep, 16));
    std::vector<BYTE> fmt(kept);
    if (!file.ReadAt(body, fmt.data(), kept)) return WaveVerdict::FormatTooShort;
    switch (ReadFormatBody(fmt.data(), size, kept, &layout->format)) {
    case FormatVerdict::Ok: return WaveVerdict::Ok;
    case FormatVerdict::TooShort: return WaveVerdict::FormatTooShort;
    case FormatVerdict::ExtensionMissing: return WaveVerdict::ExtensionMissing;
    }
    return WaveVerdict::FormatTooShort;
}

// The converter's walk: the fmt chunk at byte 12, then chunks up to "data", sequentially.
WaveVerdict WalkFormatFirst(ByteFile& file, const WaveRules& rules, WaveLayout* layout) {
    BYTE head[20];
    if (!file.ReadAt(0, head, sizeof head)) return WaveVerdict::NotRiffWave;
    if (rules.checkIds && (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVEfmt ", 8) != 0))
        return WaveVerdict::NotRiffWave;
    layout->riffSize = GetLE32(head + 4);
    const DWORD fmtSize = GetLE32(head + 16);
    WaveVerdict verdict = ReadFormat(file, sizeof head, fmtSize, rules, layout);
    if (verdict != WaveVerdict::Ok) return verdict;
    // Counted from the stored size, not from the bytes kept, so a longer body is skipped whole.
    // Size 18 leads to byte 38, and so does size 17 with its pad byte.
    unsigned long long pos = sizeof head + static_cast<unsigned long long>(fmtSize) + PadBytes(fmtSize);
    // Each turn moves on by at least 8 bytes, so without a data chunk the walk ends at the first
    // header that cannot be read. Neither maxChunks nor dataToEndOfFile plays a part here.
    for (;;) {
        BYTE chunk[8];
        if (!file.ReadAt(pos, chunk, sizeof chunk)) return WaveVerdict::NoData;
        const DWORD size = GetLE32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0) {
            layout->dataStart = pos + 8;
            layout->dataSize = size;
            layout->dataLength = size;
            return WaveVerdict::Ok;
        }
        pos += 8 + static_cast<unsigned long long>(size) + PadBytes(size);
    }
}

// The parser's walk: any order, unknown chunks skipped, bounded by the file's length.
WaveVerdict WalkAnyOrder(ByteFile& file, const WaveRules& rules, WaveLayout* layout) {
    unsigned long long total = 0;
    BYTE head[12];
    if (!file.Length(&total) || total < sizeof head || !file.ReadAt(0, head, sizeof head))
        return WaveVerdict::NotRiffWave;
    if (rules.checkIds && (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0))
        return WaveVerdict::NotRiffWave;
    layout->riffSize = GetLE32(head + 4);
    bool haveFormat = false, haveData = false;
    unsigned long long pos = kFirstChunk;
    for (int n = 0; n < rules.maxChunks && pos + 8 <= total && !(haveFormat && haveData); ++n) {
        BYTE chunk[8];
        if (!file.ReadAt(pos, chunk, sizeof chunk)) break;
        const DWORD size = GetLE32(chunk + 4);
        const unsigned long long body = pos + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0 && !haveFormat) {
            const WaveVerdict verdict = ReadFormat(file, body, size, rules, layout);
            if (verdict != WaveVerdict::Ok) return verdict;
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0 && !haveData) {
            unsigned long long length = size;
            // The loop condition keeps body within total, so this cannot go below zero. With total
            // 1044 and body 44, a stored size of 0, 5000 or 0xFFFFFFFF gives 1000.
            if (rules.dataToEndOfFile &&
                (size == kUnpatchedSize || (size == 0 && body < total) || body + length > total))
                length = total - body;
            layout->dataStart = body;
            layout->dataSize = size;
            layout->dataLength = length;
            haveData = true;
            // Steps by the adjusted length: data that runs to the end of the file leaves no room
            // for another header, so a fmt chunk has to come before it.
            pos = body + length + PadBytes(length);
            continue;
        }
        pos = body + size + PadBytes(size);
    }
    if (!haveFormat) return WaveVerdict::NoFormat;
    return haveData ? WaveVerdict::Ok : WaveVerdict::NoData;
}

}  // namespace

WaveVerdict ReadWaveLayout(ByteFile& file, const WaveRules& rules, WaveLayout* layout) {
    *layout = WaveLayout{};
    return rules.formatFirst ? WalkFormatFirst(file, rules, layout) : WalkAnyOrder(file, rules, layout);
}

}  // namespace riff
