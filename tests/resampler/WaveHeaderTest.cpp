// The converter's output header: canonical, or reserved where the output may pass the 32-bit sizes and
// finished as RF64 where it does, and read back by the converter's own header reader. The gigabytes of the
// large cases are a hole in a sparse file: only the header's bytes are written.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/riff/LittleEndian.h"
#include "resampler/WaveHeader.h"
#include "support/TestFiles.h"

namespace {

using testsupport::ScratchDir;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

constexpr unsigned long long kFourGiB = 1ull << 32;

TEST(WaveHeader, OutputPastTheThirtyTwoBitSizesIsRf64) {
    struct Case {
        const char* name;
        unsigned long long expected, written;
        bool ok, reserved, rf64;
    };
    const Case cases[] = {
        {"small", 1000, 1000, true, false, false},
        {"expected large, ended small and odd", 5 * kFourGiB, 1001, true, true, false},
        {"large", 5 * kFourGiB, kFourGiB + 8, true, true, true},
        {"large but expected small", 1000, kFourGiB + 8, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string path = dir.file("out.wav");
        {
            FilePtr f(std::fopen(path.c_str(), "w+b"));
            ASSERT_TRUE(f);
            resampler::WaveOutputHeader header;
            ASSERT_TRUE(resampler::WriteWaveHeader(f.get(), 2, 44100, 2, c.expected, &header));
            EXPECT_EQ(header.ds64Room, c.reserved);
            const long long start = c.reserved ? 80 : 44;
            ASSERT_EQ(ftello(f.get()), start);
            // The last byte of the samples; what comes before it reads as zeros.
            ASSERT_EQ(fseeko(f.get(), static_cast<off_t>(start + c.written - 1), SEEK_SET), 0);
            ASSERT_EQ(std::fputc(7, f.get()), 7);
            ASSERT_EQ(resampler::PatchWaveSizes(f.get(), header), c.ok);
        }
        FilePtr f(std::fopen(path.c_str(), "rb"));
        BYTE h[80] = {};
        ASSERT_EQ(std::fread(h, 1, sizeof h, f.get()), sizeof h);
        if (!c.ok) {
            // Refused: sizes that do not fit are not written wrapped; the header stays as it was written.
            EXPECT_EQ(riff::GetLE32(h + 4), 0u);
            EXPECT_EQ(riff::GetLE32(h + 40), 0u);
            continue;
        }
        const DWORD pad = c.written % 2;
        EXPECT_EQ(std::string(h, h + 4), c.rf64 ? "RF64" : "RIFF");
        EXPECT_EQ(std::string(h + 12, h + 16), c.rf64 ? "ds64" : c.reserved ? "JUNK" : "fmt ");
        const unsigned long long riffSize = (c.reserved ? 72 : 36) + c.written + pad;
        if (c.rf64) {
            EXPECT_EQ(riff::GetLE32(h + 4), 0xFFFFFFFFu);
            EXPECT_EQ(riff::GetLE64(h + 20), riffSize);
            EXPECT_EQ(riff::GetLE64(h + 28), c.written);
            EXPECT_EQ(riff::GetLE64(h + 36), c.written / 4);
            EXPECT_EQ(riff::GetLE32(h + 76), 0xFFFFFFFFu);
        } else {
            EXPECT_EQ(riff::GetLE32(h + 4), riffSize);
            EXPECT_EQ(riff::GetLE32(h + (c.reserved ? 76 : 40)), c.written);
        }
        // The converter reads its own output back, standing at the first sample.
        ASSERT_EQ(std::fseek(f.get(), 0, SEEK_SET), 0);
        resampler::WaveInput input;
        ASSERT_TRUE(resampler::ReadWaveInput(f.get(), input));
        EXPECT_EQ(input.dataLength, c.written);
        EXPECT_EQ(input.channels, 2);
        EXPECT_EQ(input.sampleRate, 44100u);
        EXPECT_EQ(ftello(f.get()), c.reserved ? 80 : 44);
    }
}

}  // namespace
