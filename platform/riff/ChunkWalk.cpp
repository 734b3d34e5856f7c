/*
 * Finds the format and the sample data of a WAV file by stepping from chunk header to chunk
 * header, in one of two ways chosen by the rules. Both walks start with the 12-byte RIFF header,
 * then let ReadDs64 pick up 64-bit sizes, and share ReadFormat for the fmt body. Each step
 * advances by the 8 header bytes, the stored size and a pad byte after an odd size. The first
 * verdict other than Ok ends the walk, and the layout then holds just what was read up to that
 * point.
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

bool IsRiffId(const BYTE* id) { return std::memcmp(id, "RIFF", 4) == 0 || std::memcmp(id, "RF64", 4) == 0; }

// The 64-bit sizes of an RF64 file, from its ds64 chunk.
struct Ds64Sizes {
    bool present = false;
    unsigned long long dataSize = 0;
};

// Reads the ds64 chunk at `pos` when the file is RF64 and the chunk is there; *next = the byte after it (pos
// when there is none).
WaveVerdict ReadDs64(ByteFile& file, const BYTE* head, unsigned long long pos, Ds64Sizes* sizes,
                     unsigned long long* next) {
    *next = pos;
    // This runs even when the rules leave the ids unchecked, so "RF64" is recognised in both
    // walks.
    if (std::memcmp(head, "RF64", 4) != 0) return WaveVerdict::Ok;
    BYTE chunk[8 + kDs64BodyBytes];
    if (!file.ReadAt(pos, chunk, sizeof chunk) || std::memcmp(chunk, "ds64", 4) != 0 ||
        GetLE32(chunk + 4) < kDs64BodyBytes)
        return WaveVerdict::Ds64Missing;
    const DWORD size = GetLE32(chunk + 4);
    sizes->present = true;
    // The body starts at 8 with the 64-bit RIFF size, which is passed over; the data size follows
    // it at 16.
    sizes->dataSize = GetLE64(chunk + 16);
    *next = pos + 8 + static_cast<unsigned long long>(size) + PadBytes(size);
    // The step uses the stored size, not the 28 bytes read, because a table of further sizes may
    // follow: a size of 28 puts the next chunk at 12 + 8 + 28 = 48.
    return WaveVerdict::Ok;
}

// The data chunk's length: its stored size, or the ds64 chunk's where the stored one is unset.
unsigned long long StoredDataLength(DWORD size, const Ds64Sizes& sizes) {
    return sizes.present && size == kUnpatchedSize ? sizes.dataSize : size;
}

WaveVerdict ReadFormat(ByteFile& file, unsigned long long body, DWORD size, const WaveRules& rules,
                       WaveLayout* layout) {
    layout->formatSize = size;
    if (size < 16) return WaveVerdict::FormatTooShort;
    // The size comes from the file and may be huge, so the buffer is bounded by the rules: a body
    // of 40 with formatKeep 18 keeps 18 bytes, one of 18 with formatKeep 40 keeps 18. The lower
    // bound of 16 keeps the basic fields whatever the rule says.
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

// The converter's walk: the fmt chunk at byte 12 (or after the ds64 or JUNK chunk there), then chunks up to
// "data", sequentially.
WaveVerdict WalkFormatFirst(ByteFile& file, const WaveRules& rules, WaveLayout* layout) {
    BYTE head[12];
    // The file's length is not asked for in this walk; a failed read is what marks the end, and
    // positions only grow.
    if (!file.ReadAt(0, head, sizeof head)) return WaveVerdict::NotRiffWave;
    if (rules.checkIds && (!IsRiffId(head) || std::memcmp(head + 8, "WAVE", 4) != 0)) return WaveVerdict::NotRiffWave;
    layout->riffSize = GetLE32(head + 4);
    Ds64Sizes sizes;
    unsigned long long pos = kFirstChunk;
    const WaveVerdict ds64 = ReadDs64(file, head, kFirstChunk, &sizes, &pos);
    if (ds64 != WaveVerdict::Ok) return ds64;
    layout->rf64 = sizes.present;
    BYTE chunk[8];
    if (!file.ReadAt(pos, chunk, sizeof chunk)) return WaveVerdict::NotRiffWave;
    if (!sizes.present && std::memcmp(chunk, "JUNK", 4) == 0) {
        // The place a writer kept for a ds64 chunk it did not need.
        const DWORD size = GetLE32(chunk + 4);
        pos += 8 + static_cast<unsigned long long>(size) + PadBytes(size);
        if (!file.ReadAt(pos, chunk, sizeof chunk)) return WaveVerdict::NotRiffWave;
    }
    // Without checkIds any id is accepted here, and the chunk's first bytes are read as the
    // format.
    if (rules.checkIds && std::memcmp(chunk, "fmt ", 4) != 0) return WaveVerdict::NotRiffWave;
    const DWORD fmtSize = GetLE32(chunk + 4);
    WaveVerdict verdict = ReadFormat(file, pos + 8, fmtSize, rules, layout);
    if (verdict != WaveVerdict::Ok) return verdict;
    pos += 8 + static_cast<unsigned long long>(fmtSize) + PadBytes(fmtSize);
    // maxChunks does not apply here. The loop still ends, since each pass moves at least 8 bytes
    // on until a header can no longer be read.
    for (;;) {
        if (!file.ReadAt(pos, chunk, sizeof chunk)) return WaveVerdict::NoData;
        const DWORD size = GetLE32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0) {
            layout->dataStart = pos + 8;
            layout->dataSize = size;
            // The length is not compared with the file's, so a stored 0xFFFFFFFF without a ds64
            // chunk is passed on as it is.
            layout->dataLength = StoredDataLength(size, sizes);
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
    if (rules.checkIds && (!IsRiffId(head) || std::memcmp(head + 8, "WAVE", 4) != 0)) return WaveVerdict::NotRiffWave;
    layout->riffSize = GetLE32(head + 4);
    Ds64Sizes sizes;
    unsigned long long pos = kFirstChunk;
    const WaveVerdict ds64 = ReadDs64(file, head, kFirstChunk, &sizes, &pos);
    if (ds64 != WaveVerdict::Ok) return ds64;
    layout->rf64 = sizes.present;
    bool haveFormat = false, haveData = false;
    // The walk stops as soon as both chunks are found. A second fmt or data chunk met before that
    // is skipped like an unknown one, so the first of each counts.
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
            unsigned long long length = StoredDataLength(size, sizes);
            // The loop condition guarantees body <= total, so the subtraction cannot wrap. With
            // total 1044 and body 44, a stored size of 0 or of 5000 becomes 1000; a size of 0 with
            // nothing after it stays 0.
            if (rules.dataToEndOfFile &&
                ((size == kUnpatchedSize && !sizes.present) || (size == 0 && body < total) || length > total - body))
                length = total - body;
            layout->dataStart = body;
            layout->dataSize = size;
            layout->dataLength = length;
            haveData = true;
            // The step takes the corrected length, because the stored size may be a marker; a fmt
            // chunk behind the samples can then still be found.
            pos = body + length + PadBytes(length);
            continue;
        }
        pos = body + size + PadBytes(size);
    }
    // A file with neither chunk reports NoFormat, as this test comes first.
    if (!haveFormat) return WaveVerdict::NoFormat;
    return haveData ? WaveVerdict::Ok : WaveVerdict::NoData;
}

}  // namespace

WaveVerdict ReadWaveLayout(ByteFile& file, const WaveRules& rules, WaveLayout* layout) {
    *layout = WaveLayout{};
    return rules.formatFirst ? WalkFormatFirst(file, rules, layout) : WalkAnyOrder(file, rules, layout);
}

}  // namespace riff
