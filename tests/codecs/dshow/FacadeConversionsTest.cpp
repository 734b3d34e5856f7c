// Whole-file conversions through the facade from FLAC, Opus, Ogg Vorbis and WMA sources made by ffmpeg:
// to WAV, to M4A and AAC, and to MP3, each result decoded again by ffmpeg and compared with the source.
#include <gtest/gtest.h>

#include "facade/AudioImport.h"
#include "support/GraphTestHelpers.h"
#include "support/MediaTools.h"
#include "support/TestFiles.h"
#include "tests/codecs/dshow/GraphCodecTestSupport.h"

namespace {

using namespace codectest;
using graphtest::ReadWav;
using graphtest::WavFile;
using testsupport::Ffmpeg;
using testsupport::ScratchDir;
using testsupport::ShellQuote;
using testsupport::ToneInput;

struct Source {
    const char* name;
    const char* codec;
    DWORD format;  // the format code the host gives: the generic converter's for what has none of its own
    int rate;
};
const Source kSources[] = {
    {"tone.flac", "flac", AF_CONVERT, 44100},
    {"tone.opus", "libopus", AF_CONVERT, 48000},
    {"tone.ogg", "libvorbis", AF_OGG, 44100},
    {"tone.wma", "wmav2", AF_WMA, 44100},
};

// A decoded conversion of the three-second 440 Hz tone.
void ExpectTone(const WavFile& back, const char* name) {
    ASSERT_TRUE(back.ok) << name;
    EXPECT_NEAR(static_cast<double>(back.Frames()) / back.rate, 3.0, 0.1) << name;
    EXPECT_NEAR(graphtest::ToneFrequency(back), 440.0, 2.0) << name;
}

class FacadeConversions : public ::testing::Test {
protected:
    void SetUp() override {
        for (const Source& s : kSources)
            ASSERT_TRUE(Ffmpeg(ToneInput(3, s.rate, 2) + " -c:a " + s.codec + " " + ShellQuote(dir.file(s.name))));
    }
    std::string Path(const Source& s) const { return dir.file(s.name); }
    // ffmpeg's own decoding of a file.
    WavFile Decoded(const std::string& path, const std::string& name) const {
        const std::string wav = dir.file(name);
        return testsupport::DecodeToWav(path, wav) ? ReadWav(wav) : WavFile{};
    }
    ScratchDir dir;
};

TEST_F(FacadeConversions, ToWaveGivesWhatFfmpegDecodes) {
    for (const Source& s : kSources) {
        CAudioImport facade;
        Record src(Path(s), dir.path().string());
        src.dwAudioFormat = s.format;
        const std::string out = dir.file(std::string(s.name) + ".wav");
        ASSERT_EQ(facade.ConvertToWave(&src, CString(out), nullptr, 0, 0, 0), 1) << s.name;
        const WavFile ours = ReadWav(out), theirs = Decoded(Path(s), "theirs.wav");
        ASSERT_TRUE(ours.ok && theirs.ok) << s.name;
        EXPECT_EQ(ours.rate, s.rate) << s.name;
        EXPECT_EQ(ours.channels, 2) << s.name;
        EXPECT_NEAR(static_cast<double>(ours.Frames()), static_cast<double>(theirs.Frames()), 2048.0) << s.name;
        EXPECT_LT(graphtest::AlignedDifference(ours, theirs, 2048), 0.002) << s.name;
    }
}

TEST_F(FacadeConversions, ToAacAndM4aDecodeToTheSameTone) {
    for (const Source& s : kSources) {
        for (DWORD target : {AF_M4A, AF_AAC}) {
            CAudioImport facade;
            Record src(Path(s), dir.path().string());
            src.dwAudioFormat = s.format;
            const std::string out = dir.file(std::string(s.name) + (target == AF_M4A ? ".m4a" : ".aac"));
            Record dst(out, dir.path().string());
            dst.dwAudioFormat = target;
            dst.dwBitRate = 128;
            ASSERT_EQ(facade.ConvertToAAC(&src, &dst, nullptr, 0), 1) << s.name;
            const WavFile back = Decoded(out, "back.wav");
            ExpectTone(back, s.name);
            EXPECT_EQ(back.rate, s.rate) << s.name;
            EXPECT_EQ(back.channels, 2) << s.name;
        }
    }
}

TEST_F(FacadeConversions, OggAndWmaToMp3) {
    for (const Source& s : kSources) {
        if (s.format == AF_CONVERT) continue;  // the facade's MP3 conversion decodes with the source's own codec
        CAudioImport facade;
        Record src(Path(s), dir.path().string());
        src.dwAudioFormat = s.format;
        const std::string out = dir.file(std::string(s.name) + ".mp3");
        Record dst(out, dir.path().string());
        dst.dwAudioFormat = AF_MP3;
        dst.dwBitRate = 128;
        ASSERT_EQ(facade.ConvertToMP3(&src, &dst, nullptr, 0), 1) << s.name;
        ExpectTone(Decoded(out, "back.wav"), s.name);
    }
}

}  // namespace
