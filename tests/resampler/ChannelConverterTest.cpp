// The 16-bit channel step that follows a rate conversion: duplication, averaging and refusals.
#include <gtest/gtest.h>

#include <filesystem>

#include "ResamplerFiles.h"
#include "resampler/ChannelConverter.h"
#include "resampler/WaveResampler.h"
#include "support/TestFiles.h"

using namespace resamplertest;
using resampler::ConvertWaveChannels;
using testsupport::ScratchDir;
using testsupport::WriteBytes;

namespace {

void WriteWav16(const std::string& path, int rate, int channels, const std::vector<std::int16_t>& samples) {
    testsupport::WriteTestWav(path, rate, channels, 16, samples);
}

TEST(ChannelConverter, MonoToStereoDuplicates) {
    ScratchDir dir;
    // The two 16-bit extremes are among the samples so that a copy that scaled or clipped them
    // would show.
    WriteWav16(dir.file("mono.wav"), 22050, 1, {1, -2, 32767, -32768});
    ASSERT_EQ(ConvertWaveChannels(CString(dir.file("mono.wav")), CString(dir.file("out.wav")), 2), 1);
    const Wave w = ReadWave44(dir.file("out.wav"));
    EXPECT_EQ(w.channels, 2);
    EXPECT_EQ(w.rate, 22050);
    EXPECT_EQ(w.bits, 16);
    EXPECT_EQ(w.samples, (std::vector<std::int32_t>{1, 1, -2, -2, 32767, 32767, -32768, -32768}));
    // Four mono frames become four stereo frames of 2 × 2 bytes, so the data size is 16.
    EXPECT_EQ(w.dataSize, 16u);
}

TEST(ChannelConverter, StereoToMonoAveragesRoundingHalfAwayFromZero) {
    ScratchDir dir;
    // Samples are interleaved, so each pair is one frame: 1 and 2 average 1.5 and give 2, -1 and
    // -2 give -2, and -32768 with -32767 gives -32768. The pair of 32767 sums to 65534, which a
    // 16-bit sum could not hold.
    WriteWav16(dir.file("stereo.wav"), 44100, 2, {100, 200, 1, 2, -1, -2, 32767, 32767, -32768, -32767, 5, -5});
    ASSERT_EQ(ConvertWaveChannels(CString(dir.file("stereo.wav")), CString(dir.file("out.wav")), 1), 1);
    const Wave w = ReadWave44(dir.file("out.wav"));
    EXPECT_EQ(w.channels, 1);
    EXPECT_EQ(w.samples, (std::vector<std::int32_t>{150, 2, -2, 32767, -32768, 0}));
}

TEST(ChannelConverter, EqualCountsAreCopied) {
    ScratchDir dir;
    const std::vector<std::int16_t> s = {1, 2, 3, 4, 5, 6};
    // Three stereo frames asked for as stereo: the samples must come back in the same order,
    // neither averaged nor doubled.
    WriteWav16(dir.file("in.wav"), 8000, 2, s);
    ASSERT_EQ(ConvertWaveChannels(CString(dir.file("in.wav")), CString(dir.file("out.wav")), 2), 1);
    EXPECT_EQ(ReadWave44(dir.file("out.wav")).samples, (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6}));
}

TEST(ChannelConverter, RefusesWhatItCannotConvert) {
    ScratchDir dir;
    // Three channels to four is neither a duplication, an average nor a plain copy.
    WriteWav16(dir.file("three.wav"), 8000, 3, {1, 2, 3});
    testsupport::WriteTestWav(dir.file("eight.wav"), 8000, 1, 8, {100, 200});
    WriteWav16(dir.file("ok.wav"), 8000, 1, {1});
    // One reason for refusal per row: an unsupported pair of channel counts, 8-bit samples, a
    // target of zero channels and a source that does not exist.
    struct Case {
        const char* file;
        int channels;
    } cases[] = {{"three.wav", 4}, {"eight.wav", 2}, {"ok.wav", 0}, {"missing.wav", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(ConvertWaveChannels(CString(dir.file(c.file)), CString(dir.file("out.wav")), c.channels), 0);
        // The cases share one output name, so checking after each call pins a leftover file on the
        // case that made it.
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.wav")));
    }
}

// The resample path of the WAV codec: the resampler keeps the source's channel count, the channel step
// then gives the target's.
TEST(ChannelConverter, AfterTheResamplerGivesTheTargetFormat) {
    ScratchDir dir;
    WriteWav16(dir.file("mono.wav"), 22050, 1, testsupport::SineTone(22050, 1, 22050, 440.0, 0.5));
    CWaveResampler r;
    // The target count is still 1 here; the channel step reads this intermediate file, which
    // therefore has to be 16-bit, as 8-bit input is refused.
    ASSERT_EQ(r.ResampleFile(CString(dir.file("mono.wav")), CString(dir.file("44k.wav")), 44100, 1, 2), 1);
    ASSERT_EQ(ConvertWaveChannels(CString(dir.file("44k.wav")), CString(dir.file("out.wav")), 2), 1);
    const Wave w = ReadWave44(dir.file("out.wav"));
    EXPECT_EQ(w.rate, 44100);
    EXPECT_EQ(w.channels, 2);
    // The size counts the samples of both channels: 44102 frames of two, twice what the mono
    // intermediate file holds.
    EXPECT_EQ(w.samples.size(), 2u * 44102);
}

}  // namespace
