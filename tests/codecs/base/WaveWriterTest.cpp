// The RIFF WAVE writer: header layout, size patching (RF64 past the 32-bit sizes), headerless files and
// refused writes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "codecs/base/WaveWriter.h"
#include "codecs/wav/ImportWave.h"
#include "platform/riff/LittleEndian.h"
#include "support/TestFiles.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using testsupport::Le32;
using testsupport::ReadBytes;
using testsupport::ScratchDir;

// Derived fields follow from the arguments: 2 channels at 16 bits give a block of 2 * 16 / 8 = 4
// bytes, and at 44,100 Hz 4 * 44100 = 176,400 bytes per second. cbSize announces 22 extension
// bytes although none follow the struct, so the 16-byte "fmt " chunk expected below also shows
// that the extension is not written.
WAVEFORMATEX Format(WORD tag, WORD channels, DWORD rate, WORD bits) {
    WAVEFORMATEX wfx{};
    wfx.wFormatTag = tag;
    wfx.nChannels = channels;
    wfx.nSamplesPerSec = rate;
    wfx.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    wfx.nAvgBytesPerSec = wfx.nBlockAlign * rate;
    wfx.wBitsPerSample = bits;
    wfx.cbSize = 22;
    return wfx;
}

TEST(WaveWriter, EmptyFileWithPatchedSizesIsTheCanonicalHeader) {
    ScratchDir dir;
    CWaveWriter writer;
    const WAVEFORMATEX wfx = Format(1, 2, 44100, 16);
    ASSERT_EQ(writer.WriteWaveInit(CString(dir.file("a.wav")), &wfx, 1), 1);
    // 12 bytes of RIFF header and 24 of "fmt " chunk (8 + 16) come before the "data" chunk.
    EXPECT_EQ(writer.dwDataChunkPos, 36u);
    // The RIFF size leaves out its own 8-byte chunk header: 44 header bytes - 8 = 36 while there
    // is no data.
    EXPECT_EQ(writer.ullRiffSize, 36u);
    CSoundFileInfo info;
    // A stale value, so that the 0 expected after the close must have been written by it.
    info.dwDataSize = 99;
    EXPECT_EQ(writer.WriteWaveClose(&info, 1), 1);
    EXPECT_EQ(info.dwDataSize, 0u);
    EXPECT_EQ(writer.hWaveFile, nullptr);
    // Little-endian fields: 36 is the patched RIFF size, 16 the "fmt " length, 0xAC44 is 44,100
    // and 0x0002B110 is 176,400 bytes per second. The last four zeros are the patched data size.
    const std::vector<std::uint8_t> want = {'R',  'I', 'F', 'F', 36, 0, 0,   0,   'W', 'A',  'V',  'E', 'f', 'm',  't',
                                            ' ',  16,  0,   0,   0,  1, 0,   2,   0,   0x44, 0xAC, 0,   0,   0x10, 0xB1,
                                            0x02, 0,   4,   0,   16, 0, 'd', 'a', 't', 'a',  0,    0,   0,   0};
    EXPECT_EQ(ReadBytes(dir.file("a.wav")), want);
}

TEST(WaveWriter, SizesCountEveryDataByte) {
    ScratchDir dir;
    CImportWave writer;                               // the codec object carries the writer
    const WAVEFORMATEX wfx = Format(3, 1, 8000, 32);  // a float tag is written as PCM
    ASSERT_EQ(writer.WriteWaveInit(CString(dir.file("a.wav")), &wfx, 1), 1);
    // Two blocks of unequal length, so the sizes come out right only if they add up over the
    // calls: 3 + 5 = 8.
    const std::uint8_t first[] = {1, 2, 3}, second[] = {4, 5, 6, 7, 8};
    ASSERT_EQ(writer.WriteWaveData(first, 3), 1);
    ASSERT_EQ(writer.WriteWaveData(second, 5), 1);
    CSoundFileInfo info;
    writer.WriteWaveClose(&info, 1);
    EXPECT_EQ(info.dwDataSize, 8u);
    const auto bytes = ReadBytes(dir.file("a.wav"));
    ASSERT_EQ(bytes.size(), 52u);
    // 36 for the header plus 8 data bytes; the total is even, so no pad byte is added.
    EXPECT_EQ(Le32(bytes, 4), 44u);
    EXPECT_EQ(Le32(bytes, 40), 8u);
    // The format tag is the 16-bit field at offset 20: 3 went in and 1 comes out, while the 32
    // bits per sample at offset 34 are kept.
    EXPECT_EQ(bytes[20] | (bytes[21] << 8), 1);
    EXPECT_EQ(bytes[34] | (bytes[35] << 8), 32);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 44, bytes.end()),
              (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(WaveWriter, UnpatchedSizesStayAllOnes) {
    ScratchDir dir;
    CWaveWriter writer;
    const WAVEFORMATEX wfx = Format(1, 2, 44100, 16);
    ASSERT_EQ(writer.WriteWaveInit(CString(dir.file("a.wav")), &wfx, 1), 1);
    const std::uint8_t data[4] = {9, 9, 9, 9};
    writer.WriteWaveData(data, 4);
    // With 0 as the second argument the close leaves the placeholders written by WriteWaveInit.
    // The info record may be null.
    writer.WriteWaveClose(nullptr, 0);
    const auto bytes = ReadBytes(dir.file("a.wav"));
    // The data is complete all the same, 44 + 4 bytes; only the two size fields stay open.
    ASSERT_EQ(bytes.size(), 48u);
    EXPECT_EQ(Le32(bytes, 4), 0xFFFFFFFFu);
    EXPECT_EQ(Le32(bytes, 40), 0xFFFFFFFFu);
}

TEST(WaveWriter, HeaderlessFileHoldsOnlyTheData) {
    ScratchDir dir;
    CWaveWriter writer;
    // Without a header the format may be null, since there is no "fmt " chunk to fill from it.
    ASSERT_EQ(writer.WriteWaveInit(CString(dir.file("a.raw")), nullptr, 0), 1);
    std::vector<std::uint8_t> data(100);
    for (int i = 0; i < 100; ++i) data[i] = static_cast<std::uint8_t>(i);
    ASSERT_EQ(writer.WriteWaveData(data.data(), 100), 1);
    CSoundFileInfo info;
    writer.WriteWaveClose(&info, 1);  // no size fields to patch: the samples stay as written
    EXPECT_EQ(info.dwDataSize, 100u);
    EXPECT_EQ(ReadBytes(dir.file("a.raw")), data);
}

TEST(WaveWriter, RefusesWritesThatWouldWrapTheSizes) {
    ScratchDir dir;
    CWaveWriter writer;
    const WAVEFORMATEX wfx = Format(1, 2, 44100, 16);
    ASSERT_EQ(writer.WriteWaveInit(CString(dir.file("a.wav")), &wfx, 1), 1);
    // As if nearly 4 GiB had been written already.
    writer.ullDataBytes = 0xFFFFFFFFu - 36 - 4;
    // Both counters are set together to keep their distance of 36. The RIFF size then has room for
    // exactly four more bytes, and it reaches the 32-bit limit before the data size does.
    writer.ullRiffSize = 0xFFFFFFFFu - 4;
    const std::uint8_t data[8] = {};
    // Eight bytes would pass the limit by four. The block is refused whole and neither counter
    // moves, so a smaller write can still follow.
    EXPECT_EQ(writer.WriteWaveData(data, 8), 0);
    EXPECT_EQ(writer.ullRiffSize, 0xFFFFFFFFu - 4);
    EXPECT_EQ(writer.ullDataBytes, 0xFFFFFFFFu - 36 - 4);
    // Four bytes land exactly on 0xFFFFFFFF, which is still accepted; a single byte more is not.
    EXPECT_EQ(writer.WriteWaveData(data, 4), 1);
    EXPECT_EQ(writer.ullRiffSize, 0xFFFFFFFFu);
    EXPECT_EQ(writer.WriteWaveData(data, 1), 0);
    // Ends the first file so that the same writer can open the next one.
    writer.WriteWaveAbandon();

    // A headerless file is held to the data counter.
    ASSERT_EQ(writer.WriteWaveInit(CString(dir.file("b.raw")), nullptr, 0), 1);
    // Room for two bytes: three are refused, two fit exactly.
    writer.ullDataBytes = 0xFFFFFFFFu - 2;
    EXPECT_EQ(writer.WriteWaveData(data, 3), 0);
    EXPECT_EQ(writer.WriteWaveData(data, 2), 1);
}

// A writer told that more than 4 GiB will follow keeps the ds64 chunk's place and finishes the file as RF64.
// The gigabytes are only counted, never written: the header's bytes are what is checked.
TEST(WaveWriter, DataPastFourGiBMakesAnRf64File) {
    constexpr unsigned long long kFourGiB = 1ull << 32;
    ScratchDir dir;
    CWaveWriter writer;
    const WAVEFORMATEX wfx = Format(1, 2, 44100, 16);
    // The last argument is the expected data size. Being past 32 bits, it makes the writer reserve
    // room in the header from the start.
    ASSERT_EQ(writer.WriteWaveInit(CString(dir.file("a.wav")), &wfx, 1, kFourGiB + 8), 1);
    // 36 bytes further than in the plain header: 12 + (8 + 28) for the JUNK chunk + 24 for "fmt ".
    EXPECT_EQ(writer.dwDataChunkPos, 72u);
    const Bytes reserved = ReadBytes(dir.file("a.wav"));
    ASSERT_EQ(reserved.size(), 80u);
    // JUNK has the length ds64 will need, three 64-bit values and a 32-bit table count (3 * 8 + 4
    // = 28), so the close can overwrite it in place without moving what follows.
    EXPECT_EQ(Bytes(reserved.begin() + 12, reserved.begin() + 20), (Bytes{'J', 'U', 'N', 'K', 28, 0, 0, 0}));
    EXPECT_EQ(Bytes(reserved.begin() + 48, reserved.begin() + 52), (Bytes{'f', 'm', 't', ' '}));

    const std::uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(writer.WriteWaveData(data, 4), 1);
    // As if 4 GiB had been written before the last bytes: the 32-bit limit does not hold behind this header.
    writer.ullDataBytes += kFourGiB;
    // Both counters grow by the same amount, as real writes would make them.
    writer.ullRiffSize += kFourGiB;
    ASSERT_EQ(writer.WriteWaveData(data + 4, 4), 1);
    CSoundFileInfo info;
    EXPECT_EQ(writer.WriteWaveClose(&info, 1), 1);
    EXPECT_EQ(info.ullDataSize, kFourGiB + 8);
    // The 32-bit field cannot hold the size and is set to its maximum; ullDataSize carries the
    // true value.
    EXPECT_EQ(info.dwDataSize, 0xFFFFFFFFu);

    const Bytes b = ReadBytes(dir.file("a.wav"));
    // 80 header bytes and the 8 bytes really written.
    ASSERT_EQ(b.size(), 88u);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 20),
              (Bytes{'R', 'F', '6', '4', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E', 'd', 's', '6', '4', 28, 0, 0, 0}));
    // 80 header bytes less the 8 of the RIFF chunk header give 72, plus the data.
    EXPECT_EQ(riff::GetLE64(&b[20]), 72 + kFourGiB + 8);   // the RIFF size
    EXPECT_EQ(riff::GetLE64(&b[28]), kFourGiB + 8);        // the data size
    // One frame is 4 bytes here, 2 channels of 16 bits.
    EXPECT_EQ(riff::GetLE64(&b[36]), (kFourGiB + 8) / 4);  // the sample frames
    EXPECT_EQ(Le32(b, 44), 0u);                            // no table
    // Patching must leave the "fmt " chunk at 48 to 71 as it was written at the start.
    EXPECT_EQ(Bytes(b.begin() + 48, b.begin() + 72), Bytes(reserved.begin() + 48, reserved.begin() + 72));
    // All ones in the 32-bit size field sends an RF64 reader to ds64 for the real size.
    EXPECT_EQ(Bytes(b.begin() + 72, b.begin() + 80), (Bytes{'d', 'a', 't', 'a', 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Bytes(b.begin() + 80, b.end()), Bytes(data, data + 8));
}

// Below the limit the reserved header stays a RIFF file: its JUNK chunk is skipped by every reader.
TEST(WaveWriter, ReservedHeaderOfASmallFileStaysRiff) {
    ScratchDir dir;
    CWaveWriter writer;
    const WAVEFORMATEX wfx = Format(1, 1, 8000, 16);
    // 8 GiB are announced but only 3 bytes follow; the size actually reached decides the file type
    // at the close.
    ASSERT_EQ(writer.WriteWaveInit(CString(dir.file("a.wav")), &wfx, 1, 1ull << 33), 1);
    const std::uint8_t data[3] = {1, 2, 3};
    ASSERT_EQ(writer.WriteWaveData(data, 3), 1);
    CSoundFileInfo info;
    writer.WriteWaveClose(&info, 1);
    // The record counts the data alone, without the pad byte.
    EXPECT_EQ(info.ullDataSize, 3u);
    EXPECT_EQ(info.dwDataSize, 3u);
    const Bytes b = ReadBytes(dir.file("a.wav"));
    // 80 header bytes + 3 data bytes + 1 pad byte, because RIFF chunks are aligned to even
    // lengths.
    ASSERT_EQ(b.size(), 84u);  // with the pad
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 4), (Bytes{'R', 'I', 'F', 'F'}));
    // The RIFF size includes the pad, 72 + 3 + 1 = 76, while the data chunk's own size at offset
    // 76 stays 3.
    EXPECT_EQ(Le32(b, 4), 76u);
    EXPECT_EQ(Bytes(b.begin() + 12, b.begin() + 16), (Bytes{'J', 'U', 'N', 'K'}));
    EXPECT_EQ(Le32(b, 76), 3u);
}

TEST(WaveWriter, FailuresReportZero) {
    ScratchDir dir;
    CWaveWriter writer;
    const WAVEFORMATEX wfx = Format(1, 2, 44100, 16);
    const std::uint8_t data[4] = {};
    EXPECT_EQ(writer.WriteWaveData(data, 4), 0);  // nothing open
    EXPECT_EQ(writer.WriteWaveInit(CString(dir.file("no/such/a.wav")), &wfx, 1), 0);
    EXPECT_EQ(writer.WriteWaveInit(CString(dir.path().string()), &wfx, 1), 0);  // a folder
    // A header was asked for, but there is no format to fill it from.
    EXPECT_EQ(writer.WriteWaveInit(CString(dir.file("a.wav")), nullptr, 1), 0);
    // The failed attempts leave the writer usable: the same object now opens a file.
    ASSERT_EQ(writer.WriteWaveInit(CString(dir.file("a.wav")), &wfx, 1), 1);
    EXPECT_EQ(writer.WriteWaveData(nullptr, 4), 0);
    EXPECT_EQ(writer.WriteWaveData(data, 0), 0);
    // Neither the null buffer nor the zero length moved the counter.
    EXPECT_EQ(writer.ullDataBytes, 0u);
    EXPECT_EQ(writer.WriteWaveClose(nullptr, 1), 1);
    EXPECT_EQ(writer.WriteWaveClose(nullptr, 1), 1);  // closing twice is harmless
    // The header alone, so the refused writes left nothing in the file either.
    EXPECT_EQ(ReadBytes(dir.file("a.wav")).size(), 44u);
}

}  // namespace
