// The RIFF unit: the canonical and reserved headers' bytes, the pad byte and size patch (RF64 past the 32-bit
// sizes), and the chunk walk under each reader's rules (the WAV parser's and the converter's), plain and
// extensible format records, RF64 files.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/riff/ChunkWalk.h"
#include "platform/riff/LittleEndian.h"
#include "platform/riff/RiffFile.h"
#include "platform/riff/RiffHeader.h"
#include "platform/riff/WaveFormat.h"
#include "support/TestFiles.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using testsupport::ReadBytes;
using testsupport::ScratchDir;
using testsupport::WriteBytes;

// Builds WAVE files in memory and checks what the riff functions write and read. Chunk, Fmt,
// Extensible and Riff assemble input bytes, which go to a scratch file and through StdioFile into
// ReadWaveLayout, once under ParserRules and once under ConverterRules. In the other direction, a
// header with unfinished sizes is completed by FinishWaveFile, and the resulting bytes are
// compared. SparseFile takes the place of a real file where the data would be gigabytes long.
// FilePtr owns the stdio handle, and StdioFile is declared after it so that it goes first.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The size field holds the body's true length, without the pad byte: a body of 5 bytes stores 5
// but takes 8 + 5 + 1 = 14 bytes, so that the next chunk starts at an even offset.
Bytes Chunk(const char* id, const Bytes& body, bool pad = true) {
    Bytes out(id, id + 4);
    riff::AppendLE(out, static_cast<DWORD>(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
    if (pad && body.size() % 2) out.push_back(0);
    return out;
}

// The outer size counts the four bytes of the WAVE id and the chunks with their pads, but not the
// 8 bytes of the RIFF id and the size itself.
Bytes Riff(const std::vector<Bytes>& chunks, const char* riffId = "RIFF", const char* waveId = "WAVE") {
    Bytes body(waveId, waveId + 4);
    for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
    Bytes out(riffId, riffId + 4);
    riff::AppendLE(out, static_cast<DWORD>(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes Fmt(WORD tag, WORD channels, DWORD rate, WORD bits) {
    const WAVEFORMATEX wfx = riff::PcmWaveFormat(channels, rate, bits);
    Bytes out;
    riff::AppendLE(out, tag, 2);
    const auto body = riff::FormatBody(wfx);
    // The body is built as PCM and its first two bytes are replaced by the wanted tag. The
    // remaining fields, such as the block size, are thus those of PCM with the same channels and
    // bits.
    out.insert(out.end(), body.begin() + 2, body.end());
    return out;
}

// An extensible body whose sub-format GUID carries `subTag` (with a foreign GUID tail when `foreign`).
Bytes Extensible(WORD subTag, WORD channels, DWORD rate, WORD bits, WORD validBits, DWORD mask, bool foreign = false) {
    Bytes out = Fmt(WAVE_FORMAT_EXTENSIBLE, channels, rate, bits);
    // The extension's length: 2 bytes of valid bits, 4 of channel mask and 16 of GUID. With the 16
    // bytes of Fmt and this field itself, the body comes to 40 bytes.
    riff::AppendLE(out, 22, 2);
    riff::AppendLE(out, validBits, 2);
    riff::AppendLE(out, mask, 4);
    riff::AppendLE(out, subTag, 2);
    // The last 14 bytes of the standard sub-format GUID, whose first two bytes are the format tag
    // written just above.
    const Bytes tail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    out.insert(out.end(), tail.begin(), tail.end());
    // One changed byte at the end is enough to make the GUID a different one while its leading tag
    // still looks like a known format.
    if (foreign) out.back() ^= 0xFF;
    return out;
}

TEST(Riff, CanonicalHeaderBytes) {
    const WAVEFORMATEX wfx = riff::PcmWaveFormat(6, 96000, 24);
    // 6 channels of 3 bytes make 18 bytes a frame, and 18 * 96000 = 1728000 = 0x1A5E00, which
    // appears below as 00 5E 1A 00. The two sizes passed in have four different bytes each, so a
    // swapped order would show.
    EXPECT_EQ(wfx.nBlockAlign, 18);
    EXPECT_EQ(wfx.nAvgBytesPerSec, 18u * 96000);
    const auto h = riff::CanonicalHeader(wfx, 0x11223344, 0x55667788);
    const Bytes want = {'R',  'I',  'F', 'F', 0x44, 0x33, 0x22, 0x11, 'W', 'A',  'V',  'E',  'f',  'm',  't',
                        ' ',  16,   0,   0,   0,    1,    0,    6,    0,   0x00, 0x77, 0x01, 0x00, 0x00, 0x5E,
                        0x1A, 0x00, 18,  0,   24,   0,    'd',  'a',  't', 'a',  0x88, 0x77, 0x66, 0x55};
    EXPECT_EQ(Bytes(h.begin(), h.end()), want);
    // Both calls give 44: 7 bytes of data need a pad byte, 8 do not.
    EXPECT_EQ(riff::RiffSizeFor(7), 36u + 7 + 1);
    EXPECT_EQ(riff::RiffSizeFor(8), 36u + 8);
}

TEST(Riff, RateOfARecordThatKeepsItTwice) {
    // 96000 - 65536 = 30464. When the short field equals the low 16 bits of the long one, the long
    // one holds the full rate; otherwise the short field stands, as the next two lines show.
    EXPECT_EQ(riff::FullSampleRate(static_cast<WORD>(96000), 96000), 96000u);  // 30464 in 16 bits
    EXPECT_EQ(riff::FullSampleRate(22050, 96000), 22050u);                     // only the short field changed
    EXPECT_EQ(riff::FullSampleRate(44100, 0), 44100u);
}

// Odd data gets a pad byte that the RIFF size counts; the data size keeps the true length.
TEST(Riff, FinishingAFileWritesThePadAndBothSizes) {
    for (const DWORD dataBytes : {7u, 8u}) {
        SCOPED_TRACE(dataBytes);
        ScratchDir dir;
        const std::string path = dir.file("a.wav");
        {
            // The inner block closes the file at its end. Without that, buffered bytes might be
            // missing when the file is read back below.
            FilePtr f(std::fopen(path.c_str(), "wb+"));
            // Both sizes start as 0, so the values found later can only come from FinishWaveFile.
            const auto h = riff::CanonicalHeader(riff::PcmWaveFormat(1, 8000, 8), 0, 0);
            std::fwrite(h.data(), 1, h.size(), f.get());
            const Bytes data(dataBytes, 0x80);
            std::fwrite(data.data(), 1, data.size(), f.get());
            riff::StdioFile file(f.get());
            // A value that is no valid result, so the check below proves that the function sets
            // it.
            DWORD pad = 9;
            riff::WaveEnd end;
            end.dataChunkPos = riff::kDataChunkOffset;
            end.dataEnd = 44 + dataBytes;
            end.dataBytes = dataBytes;
            // Passed without the pad: for 7 bytes this is 43, while the stored size must be 44,
            // which is the file's 52 bytes less 8.
            end.riffSize = 36 + dataBytes;
            ASSERT_TRUE(riff::FinishWaveFile(file, end, &pad));
            EXPECT_EQ(pad, dataBytes % 2);
        }
        const Bytes bytes = ReadBytes(path);
        ASSERT_EQ(bytes.size(), 44 + dataBytes + dataBytes % 2);
        EXPECT_EQ(riff::GetLE32(&bytes[40]), dataBytes);
        EXPECT_EQ(riff::GetLE32(&bytes[4]), bytes.size() - 8);
        // Samples are 0x80, so a last byte of 0 is the pad and a last byte of 0x80 shows that none
        // was added.
        EXPECT_EQ(bytes.back(), dataBytes % 2 ? 0 : 0x80);
    }
}

// The bytes written to a file that is never there in full: a header finished as if gigabytes of samples
// followed it.
class SparseFile final : public riff::ByteFile {
public:
    // Succeeds at any position, even past the last written byte, and gives 0 for bytes that were
    // not written.
    bool ReadAt(unsigned long long position, void* out, DWORD n) override {
        for (DWORD i = 0; i < n; ++i) static_cast<BYTE*>(out)[i] = At(position + i);
        return true;
    }
    bool WriteAt(unsigned long long position, const void* data, DWORD n) override {
        for (DWORD i = 0; i < n; ++i) bytes[position + i] = static_cast<const BYTE*>(data)[i];
        return true;
    }
    // The end is the highest written position plus one, so it does not cover samples that were
    // merely declared. The map's ordering makes the last key the highest.
    bool Length(unsigned long long* length) override {
        *length = bytes.empty() ? 0 : bytes.rbegin()->first + 1;
        return true;
    }
    BYTE At(unsigned long long position) const {
        // Looks the byte up without inserting it. An entry created by reading would spoil the
        // tests that compare the whole map or count a position in it.
        const auto it = bytes.find(position);
        return it == bytes.end() ? 0 : it->second;
    }
    Bytes Range(unsigned long long position, std::size_t n) const {
        Bytes out;
        for (std::size_t i = 0; i < n; ++i) out.push_back(At(position + i));
        return out;
    }
    std::map<unsigned long long, BYTE> bytes;
};

TEST(Riff, ReservedHeaderHoldsTheDs64PlaceBeforeFmt) {
    const WAVEFORMATEX wfx = riff::PcmWaveFormat(2, 44100, 16);
    const auto h = riff::ReservedHeader(wfx, 0x11223344, 0x55667788);
    const auto canonical = riff::CanonicalHeader(wfx, 0x11223344, 0x55667788);
    // The canonical 44 bytes and a chunk of 8 + 28 = 36. Everything from fmt on therefore moves
    // from offset 12 to 48, and the data chunk from 36 to 72.
    ASSERT_EQ(h.size(), 80u);
    EXPECT_EQ(Bytes(h.begin(), h.begin() + 12), Bytes(canonical.begin(), canonical.begin() + 12));
    EXPECT_EQ(Bytes(h.begin() + 12, h.begin() + 20), (Bytes{'J', 'U', 'N', 'K', 28, 0, 0, 0}));
    EXPECT_EQ(Bytes(h.begin() + 20, h.begin() + 48), Bytes(28, 0));
    EXPECT_EQ(Bytes(h.begin() + 48, h.end()), Bytes(canonical.begin() + 12, canonical.end()));
    EXPECT_EQ(riff::kReservedDataChunkOffset, 72u);
}

// The sizes a finished file gets, for data up to and past the 32-bit fields, behind either header. Only the
// header's bytes and the pad are written: the samples are never there.
TEST(Riff, FinishingPastTheThirtyTwoBitSizesMakesRf64) {
    constexpr unsigned long long kGiB = 1ull << 30;
    struct Case {
        const char* name;
        unsigned long long dataBytes;
        bool reserved;
        bool ok, rf64;
    };
    // The second case takes off the 36 bytes by which the reserved header is longer, so its RIFF
    // size equals that of kMaxDataBytes behind a canonical header. A data size of 4 GiB - 1 would
    // still fit 32 bits, but it is 0xFFFFFFFF, the mark of a size held elsewhere, and the RIFF
    // size goes beyond the field. The last case has no room for a ds64 chunk and must be refused.
    const Case cases[] = {
        {"small, reserved", 1000, true, true, false},
        {"just under the limit, reserved", riff::kMaxDataBytes - 36, true, true, false},
        {"4 GiB + 5, reserved", 4 * kGiB + 5, true, true, true},
        {"4 GiB - 1, reserved", 4 * kGiB - 1, true, true, true},
        {"9 GiB, reserved", 9 * kGiB, true, true, true},
        {"4 GiB + 4, canonical", 4 * kGiB + 4, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SparseFile file;
        const WAVEFORMATEX wfx = riff::PcmWaveFormat(2, 44100, 16);
        Bytes h;
        if (c.reserved) {
            const auto reserved = riff::ReservedHeader(wfx, riff::kUnpatchedSize, riff::kUnpatchedSize);
            h.assign(reserved.begin(), reserved.end());
        } else {
            const auto canonical = riff::CanonicalHeader(wfx, riff::kUnpatchedSize, riff::kUnpatchedSize);
            h.assign(canonical.begin(), canonical.end());
        }
        file.WriteAt(0, h.data(), static_cast<DWORD>(h.size()));
        // A copy to prove that a refused file is left exactly as it was, with no half-patched
        // header.
        const auto before = file.bytes;
        riff::WaveEnd end;
        // Either header ends with the data chunk's id and size, 8 bytes in all, so the chunk
        // starts at 72 or 36.
        end.dataChunkPos = h.size() - 8;
        end.dataEnd = h.size() + c.dataBytes;
        end.dataBytes = c.dataBytes;
        end.riffSize = h.size() - 8 + c.dataBytes;
        end.ds64Room = c.reserved;
        // Two channels of 16 bits make 4 bytes a frame, and a partial frame at the end is not
        // counted: 4 GiB + 5 bytes give 1073741825 frames.
        end.frames = c.dataBytes / 4;
        DWORD pad = 9;
        ASSERT_EQ(riff::FinishWaveFile(file, end, &pad), c.ok);
        if (!c.ok) {
            EXPECT_EQ(file.bytes, before);  // nothing written
            continue;
        }
        const DWORD wantPad = c.dataBytes % 2;
        EXPECT_EQ(pad, wantPad);
        // The map holds a position at most once, so the count is 1 when a byte was written there
        // and 0 when not, the same as the wanted pad.
        EXPECT_EQ(file.bytes.count(end.dataEnd), wantPad);  // the pad byte, written as 0
        const Bytes head = file.Range(0, 12), chunk = file.Range(12, 8);
        // The finished size includes the pad, which end.riffSize leaves out: for 4 GiB + 5 it is
        // 72 + 4294967301 + 1 = 4294967374.
        const unsigned long long riffSize = end.riffSize + wantPad;
        // The reserved chunk keeps its place and its length of 28 and changes its id from JUNK to
        // ds64. The real sizes go into its body, at offsets 0 and 8, with the frames at 16, while
        // the 32-bit fields hold 0xFFFFFFFF.
        if (c.rf64) {
            EXPECT_EQ(head, (Bytes{'R', 'F', '6', '4', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E'}));
            EXPECT_EQ(chunk, (Bytes{'d', 's', '6', '4', 28, 0, 0, 0}));
            const Bytes body = file.Range(20, 28);
            EXPECT_EQ(riff::GetLE64(&body[0]), riffSize);
            EXPECT_EQ(riff::GetLE64(&body[8]), c.dataBytes);
            EXPECT_EQ(riff::GetLE64(&body[16]), c.dataBytes / 4);
            EXPECT_EQ(riff::GetLE32(&body[24]), 0u);  // no table
            EXPECT_EQ(file.Range(72, 8), (Bytes{'d', 'a', 't', 'a', 0xFF, 0xFF, 0xFF, 0xFF}));
        } else {
            EXPECT_EQ(Bytes(head.begin(), head.begin() + 4), (Bytes{'R', 'I', 'F', 'F'}));
            EXPECT_EQ(riff::GetLE32(&head[4]), riffSize);
            EXPECT_EQ(chunk, (Bytes{'J', 'U', 'N', 'K', 28, 0, 0, 0}));
            EXPECT_EQ(riff::GetLE32(file.Range(76, 4).data()), c.dataBytes);
        }
        // Both readers find the samples where they are and as long as they are.
        for (const bool parser : {true, false}) {
            // Unlike ParserRules, these rules do not ask for data up to the end of the file.
            // SparseFile's length ends at the header if no pad was written, so it says nothing
            // about the samples.
            riff::WaveRules rules;
            rules.formatFirst = !parser;
            riff::WaveLayout layout;
            ASSERT_EQ(riff::ReadWaveLayout(file, rules, &layout), riff::WaveVerdict::Ok);
            EXPECT_EQ(layout.rf64, c.rf64);
            EXPECT_EQ(layout.dataStart, 80u);
            EXPECT_EQ(layout.dataLength, c.dataBytes);
            EXPECT_EQ(layout.format.wfx.nChannels, 2);
        }
    }
}

riff::WaveRules ParserRules() {
    riff::WaveRules r;
    r.dataToEndOfFile = true;
    return r;
}

// Accepts a file whatever its RIFF and WAVE ids, but wants the format ahead of other chunks.
// formatKeep is smaller than the 3000-byte fmt chunk in the walk test, which must still be
// accepted.
riff::WaveRules ConverterRules() {
    riff::WaveRules r;
    r.checkIds = false;
    r.formatFirst = true;
    r.formatKeep = 2304;
    return r;
}

// One file with the verdict expected from each reader. The tag is compared just for accepted
// files, and is 0 both where neither reader accepts the file and for an extensible record with a
// foreign GUID.
struct WalkCase {
    const char* name;
    Bytes file;
    riff::WaveVerdict parser, converter;
    WORD tag;  // the format tag both readers see when they accept the file
};

TEST(Riff, EachReaderWalksWithItsOwnLeniency) {
    // The body is made of ones, so the first byte read after the walk tells whether the position
    // is right: the bytes just before it belong to the size 6 and are 0.
    const Bytes data = Chunk("data", Bytes(6, 1));
    const Bytes fmt = Chunk("fmt ", Fmt(1, 1, 8000, 16));
    using V = riff::WaveVerdict;
    Bytes oddFmt = Fmt(1, 1, 8000, 16);
    oddFmt.push_back(0);  // 17 bytes, then a pad
    Bytes longFmt = Fmt(3, 1, 8000, 32);
    longFmt.resize(3000, 0);
    // The readers part ways over order and ids. A LIST or data chunk ahead of fmt is fine for the
    // parser and ends in FormatTooShort for the converter, though both pass over a JUNK chunk
    // there. Wrong ids stop the parser alone. An RF64 file needs a complete ds64 chunk for either,
    // and 20 bytes are too few.
    const WalkCase cases[] = {
        {"plain", Riff({fmt, data}), V::Ok, V::Ok, 1},
        {"other chunks before fmt", Riff({Chunk("LIST", Bytes(5, 2)), fmt, data}), V::Ok, V::FormatTooShort, 1},
        {"other chunks between fmt and data", Riff({fmt, Chunk("fact", Bytes(3, 0)), data}), V::Ok, V::Ok, 1},
        {"fmt after data", Riff({data, fmt}), V::Ok, V::FormatTooShort, 1},
        {"ids not RIFF WAVE", Riff({fmt, data}, "RIFX", "AVI "), V::NotRiffWave, V::Ok, 1},
        {"fmt of odd length", Riff({Chunk("fmt ", oddFmt), data}), V::Ok, V::Ok, 1},
        {"fmt longer than the converter keeps", Riff({Chunk("fmt ", longFmt), data}), V::Ok, V::Ok, 3},
        {"fmt of 14 bytes", Riff({Chunk("fmt ", Bytes(14, 1)), data}), V::FormatTooShort, V::FormatTooShort, 0},
        {"no data", Riff({fmt}), V::NoData, V::NoData, 0},
        {"a JUNK chunk before fmt", Riff({Chunk("JUNK", Bytes(28, 0)), fmt, data}), V::Ok, V::Ok, 1},
        {"RF64 without ds64", Riff({fmt, data}, "RF64"), V::Ds64Missing, V::Ds64Missing, 0},
        {"RF64 with a short ds64", Riff({Chunk("ds64", Bytes(20, 0)), fmt, data}, "RF64"), V::Ds64Missing,
         V::Ds64Missing, 0},
        {"no fmt", Riff({data}), V::NoFormat, V::FormatTooShort, 0},
        {"extensible PCM", Riff({Chunk("fmt ", Extensible(1, 6, 96000, 24, 24, 0x3F)), data}), V::Ok, V::Ok, 1},
        {"extensible float", Riff({Chunk("fmt ", Extensible(3, 2, 88200, 32, 32, 3)), data}), V::Ok, V::Ok, 3},
        {"extensible of a foreign GUID", Riff({Chunk("fmt ", Extensible(1, 2, 8000, 16, 16, 3, true)), data}), V::Ok,
         V::Ok, 0},
        {"extensible without extension", Riff({Chunk("fmt ", Fmt(WAVE_FORMAT_EXTENSIBLE, 1, 8000, 16)), data}),
         V::ExtensionMissing, V::ExtensionMissing, 0},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        WriteBytes(dir.file("in.wav"), c.file);
        for (const bool parser : {true, false}) {
            // Opened anew for each reader, so the walk starts at offset 0 and the position checked
            // below comes from this walk alone.
            FilePtr f(std::fopen(dir.file("in.wav").c_str(), "rb"));
            riff::StdioFile file(f.get());
            riff::WaveLayout layout;
            const riff::WaveVerdict got =
                riff::ReadWaveLayout(file, parser ? ParserRules() : ConverterRules(), &layout);
            const riff::WaveVerdict want = parser ? c.parser : c.converter;
            EXPECT_EQ(got, want) << (parser ? "parser" : "converter");
            // A refused file has no layout to compare.
            if (got != V::Ok) continue;
            EXPECT_EQ(layout.format.wfx.wFormatTag, c.tag);
            EXPECT_EQ(layout.dataSize, 6u);
            if (!parser) {
                // The converter reads on from where the walk ended: the first byte of the data body.
                EXPECT_EQ(static_cast<unsigned long long>(ftello(f.get())), layout.dataStart);
                EXPECT_EQ(std::fgetc(f.get()), 1);
            }
        }
    }
}

TEST(Riff, ExtensibleRecordsTellTheirExtension) {
    // 24 valid bits in a 32-bit container: the two numbers differ, so taking one for the other
    // would show.
    const Bytes body = Extensible(1, 6, 48000, 32, 24, 0x3F);
    riff::FormatRecord record;
    ASSERT_EQ(
        riff::ReadFormatBody(body.data(), static_cast<DWORD>(body.size()), static_cast<DWORD>(body.size()), &record),
        riff::FormatVerdict::Ok);
    EXPECT_TRUE(record.extensible);
    EXPECT_EQ(record.validBits, 24);
    EXPECT_EQ(record.channelMask, 0x3Fu);
    // The record reports the tag taken from the sub-format GUID, not the extensible tag stored in
    // the body, so later code can tell PCM from float as with a plain record.
    EXPECT_EQ(record.wfx.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(record.wfx.nChannels, 6);
    EXPECT_EQ(record.wfx.wBitsPerSample, 32);
    EXPECT_TRUE(riff::IsPcmOrFloat(WAVE_FORMAT_IEEE_FLOAT, 64));
    // The tag alone does not decide: float is accepted with 64 bits and refused with 16.
    EXPECT_FALSE(riff::IsPcmOrFloat(WAVE_FORMAT_IEEE_FLOAT, 16));
    EXPECT_FALSE(riff::IsPcmOrFloat(2, 4));
}

// The data's length under each reader's rules: an unset 32-bit size plays to the end for the parser while
// the converter keeps the stored size; an RF64 file's size stands in its ds64 chunk, and a stored 32-bit size
// other than 0xFFFFFFFF stands as it is; a ds64 size past the file's end runs to the end for the parser only.
TEST(Riff, DataLengthUnderEachReader) {
    const auto rf64 = [](unsigned long long ds64Data, DWORD stored) {
        Bytes ds64(28, 0);
        // The data size is the second 64-bit field of the ds64 body; the others stay 0.
        riff::PutLE64(&ds64[8], ds64Data);
        Bytes file =
            Riff({Chunk("ds64", ds64), Chunk("fmt ", Fmt(1, 1, 8000, 16)), Chunk("data", Bytes(10, 1))}, "RF64");
        // The data chunk starts at 12 + 36 + 24 = 72, so its size field is at 76 and its body at
        // 80. This replaces the 10 that Chunk stored there.
        riff::PutLE32(&file[76], stored);
        return file;
    };
    Bytes unset = Riff({Chunk("fmt ", Fmt(1, 1, 8000, 16)), Chunk("data", Bytes(10, 1))});
    // Without a ds64 chunk the data chunk starts at 12 + 24 = 36, which puts its size at 40 and
    // its body at 44.
    riff::PutLE32(&unset[40], riff::kUnpatchedSize);
    struct Case {
        const char* name;
        Bytes file;
        bool rf64;
        unsigned long long dataStart, parser, converter;
    };
    // The body has 10 bytes in each case, and the parser must arrive at 10 each time. The
    // converter trusts the stated size, even 5 GiB, and the 99 in the third case must lose to the
    // stored 10.
    const Case cases[] = {
        {"unset size", unset, false, 44, 10, 0xFFFFFFFFull},
        {"ds64 size", rf64(10, riff::kUnpatchedSize), true, 80, 10, 10},
        {"stored size beside a ds64 one", rf64(99, 10), true, 80, 10, 10},
        {"ds64 size past the end", rf64(5ull << 30, riff::kUnpatchedSize), true, 80, 10, 5ull << 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        WriteBytes(dir.file("in.wav"), c.file);
        for (const bool parser : {true, false}) {
            FilePtr f(std::fopen(dir.file("in.wav").c_str(), "rb"));
            riff::StdioFile bytes(f.get());
            riff::WaveLayout layout;
            // An oversized length is not an error for either reader: the verdict is Ok, and the
            // difference shows in dataLength alone.
            ASSERT_EQ(riff::ReadWaveLayout(bytes, parser ? ParserRules() : ConverterRules(), &layout),
                      riff::WaveVerdict::Ok);
            EXPECT_EQ(layout.rf64, c.rf64);
            EXPECT_EQ(layout.dataStart, c.dataStart);
            EXPECT_EQ(layout.dataLength, parser ? c.parser : c.converter);
            if (!parser) {
                // The converter goes on reading from the first byte of the data.
                EXPECT_EQ(std::fgetc(f.get()), 1);
            }
        }
    }
}

}  // namespace
