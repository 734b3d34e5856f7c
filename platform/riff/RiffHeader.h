// The header of the WAV files the system writes: "RIFF", RIFF size, "WAVE", a 16-byte "fmt " chunk, "data",
// data size, 44 bytes in all, then the samples. A data chunk of odd length is followed by one pad byte; the
// data size keeps the true length and the RIFF size counts the pad. Inline, so that the program can write a
// header without linking the library's internals.
//
// Files whose sizes pass the 32-bit fields are RF64: "RF64" in place of "RIFF", 0xFFFFFFFF in the RIFF and
// data size fields, and a "ds64" chunk first after "WAVE" holding the 64-bit RIFF size, data size and sample
// frame count (and a table of other chunks' sizes, always empty here). A writer that may pass the limit
// writes the reserved header: the canonical one with a "JUNK" chunk of the ds64 chunk's size between "WAVE"
// and "fmt ", 80 bytes in all. When the file is finished the JUNK chunk becomes the ds64 chunk where the sizes
// need it, and stays (a RIFF file with a chunk every reader skips) where they do not, so the samples never
// move.
#pragma once

#include <array>
#include <cstring>

#include "platform/riff/LittleEndian.h"
#include "platform/win32/WinTypes.h"

namespace riff {

constexpr DWORD kCanonicalHeaderBytes = 44;
constexpr DWORD kRiffSizeOffset = 4;
constexpr DWORD kDataChunkOffset = 36;  // the "data" chunk's header
constexpr DWORD kDataSizeOffset = 40;
// What the RIFF size counts of a canonical header: "WAVE", the fmt chunk and the data chunk's header.
constexpr DWORD kHeaderBytesInRiffSize = 36;
// Size fields of a file whose writer has not come back to patch them.
constexpr DWORD kUnpatchedSize = 0xFFFFFFFFu;

// "RIFF", the RIFF size, "WAVE".
inline std::array<BYTE, 12> RiffHeader(DWORD riffSize) {
    std::array<BYTE, 12> h{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    PutLE32(&h[4], riffSize);
    return h;
}

// A chunk's 4-character id and its size.
inline std::array<BYTE, 8> ChunkHeader(const char (&id)[5], DWORD size) {
    std::array<BYTE, 8> h{};
    std::memcpy(h.data(), id, 4);
    PutLE32(&h[4], size);
    return h;
}

// The 16-byte body of a "fmt " chunk: the record's fields as they stand, without cbSize.
inline std::array<BYTE, 16> FormatBody(const WAVEFORMATEX& wfx) {
    std::array<BYTE, 16> b{};
    PutLE16(&b[0], wfx.wFormatTag);
    PutLE16(&b[2], wfx.nChannels);
    PutLE32(&b[4], wfx.nSamplesPerSec);
    PutLE32(&b[8], wfx.nAvgBytesPerSec);
    PutLE16(&b[12], wfx.nBlockAlign);
    PutLE16(&b[14], wfx.wBitsPerSample);
    return b;
}

// The whole "fmt " chunk of 24 bytes.
inline std::array<BYTE, 24> FormatChunk(const WAVEFORMATEX& wfx) {
    std::array<BYTE, 24> c{};
    const auto head = ChunkHeader("fmt ", 16);
    const auto body = FormatBody(wfx);
    std::memcpy(c.data(), head.data(), head.size());
    std::memcpy(c.data() + head.size(), body.data(), body.size());
    return c;
}

// Pad bytes that follow a chunk body of `bytes` bytes.
constexpr DWORD PadBytes(unsigned long long bytes) { return static_cast<DWORD>(bytes & 1); }

// The RIFF size of a canonical file with `dataBytes` bytes of samples: the header, the data and its pad.
constexpr unsigned long long RiffSizeFor(unsigned long long dataBytes) {
    return kHeaderBytesInRiffSize + dataBytes + PadBytes(dataBytes);
}

// The most sample bytes a canonical file can hold with both sizes in their 32-bit fields.
constexpr unsigned long long kMaxDataBytes = 0xFFFFFFFFull - kHeaderBytesInRiffSize - 1;

// The ds64 chunk (and the JUNK chunk that holds its place): id, size 28, then the body.
constexpr DWORD kDs64BodyBytes = 28;
constexpr DWORD kDs64ChunkBytes = 8 + kDs64BodyBytes;
constexpr DWORD kDs64ChunkOffset = 12;
// The reserved header: RIFF, JUNK, fmt and data chunk headers.
constexpr DWORD kReservedHeaderBytes = kCanonicalHeaderBytes + kDs64ChunkBytes;
constexpr DWORD kReservedDataChunkOffset = kDataChunkOffset + kDs64ChunkBytes;
constexpr DWORD kHeaderBytesInReservedRiffSize = kHeaderBytesInRiffSize + kDs64ChunkBytes;

// Whether `dataBytes` of samples pass what a canonical file's 32-bit sizes can hold.
constexpr bool NeedsRf64(unsigned long long dataBytes) { return dataBytes > kMaxDataBytes; }

// The ds64 chunk for the 64-bit RIFF size (with the pad), data size and sample frame count.
inline std::array<BYTE, kDs64ChunkBytes> Ds64Chunk(unsigned long long riffSize, unsigned long long dataSize,
                                                   unsigned long long frames) {
    std::array<BYTE, kDs64ChunkBytes> c{};
    const auto head = ChunkHeader("ds64", kDs64BodyBytes);
    std::memcpy(c.data(), head.data(), head.size());
    PutLE64(&c[8], riffSize);
    PutLE64(&c[16], dataSize);
    PutLE64(&c[24], frames);
    return c;  // the table length at 32 stays 0
}

// The 44-byte header for wfx with the two size fields given.
inline std::array<BYTE, 44> CanonicalHeader(const WAVEFORMATEX& wfx, DWORD riffSize, DWORD dataSize) {
    std::array<BYTE, 44> h{};
    const auto riff = RiffHeader(riffSize);
    const auto fmt = FormatChunk(wfx);
    const auto data = ChunkHeader("data", dataSize);
    std::memcpy(h.data(), riff.data(), riff.size());
    std::memcpy(h.data() + riff.size(), fmt.data(), fmt.size());
    std::memcpy(h.data() + riff.size() + fmt.size(), data.data(), data.size());
    return h;
}

// The 80-byte reserved header for wfx with the two size fields given: the ds64 chunk's place is a JUNK chunk
// of zeros.
inline std::array<BYTE, kReservedHeaderBytes> ReservedHeader(const WAVEFORMATEX& wfx, DWORD riffSize, DWORD dataSize) {
    std::array<BYTE, kReservedHeaderBytes> h{};
    const auto canonical = CanonicalHeader(wfx, riffSize, dataSize);
    const auto junk = ChunkHeader("JUNK", kDs64BodyBytes);
    std::memcpy(h.data(), canonical.data(), kDs64ChunkOffset);
    std::memcpy(h.data() + kDs64ChunkOffset, junk.data(), junk.size());
    std::memcpy(h.data() + kDs64ChunkOffset + kDs64ChunkBytes, canonical.data() + kDs64ChunkOffset,
                kCanonicalHeaderBytes - kDs64ChunkOffset);
    return h;
}

}  // namespace riff
