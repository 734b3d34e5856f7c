// The program's MP3 paths run as a user would: the tag in `info` and through `convert`, conversions of
// files at rates MP3 does not hold, and cuts of gapless MP3 files that land where they were asked to.
#include <gtest/gtest.h>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>

#include "platform/tag/MpegHeader.h"
#include "support/RunProgram.h"
#include "support/TestFiles.h"
#include "tests/codecs/mp3/Mp3TestSupport.h"

namespace {

using testsupport::ProgramRun;
using testsupport::ScratchDir;

// Makes inputs with lame, sox or the test WAV writer, runs the program on them, and judges the
// results with other readers: TagLib for the tag, the frame header parser for the rate, ffmpeg's
// decode for the length and position. The program's error output is discarded, so a failed run
// shows here by its exit code. The cut test needs the noise source, since a steady tone would
// match itself at every period.
ProgramRun Sonvey(const std::vector<std::string>& args) {
    return testsupport::RunProgram(SONVEY_CLI, args, testsupport::ErrorOutput::Discard);
}

// Noise-like stereo audio that has one best alignment with itself.
std::vector<std::int16_t> Noise(int rate, double seconds) {
    // The fixed seed gives the same samples on every run.
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0.0, 6000.0);
    std::vector<std::int16_t> out(static_cast<std::size_t>(rate * seconds) * 2);
    double low = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        // The filter's state runs through the interleaved samples, so left and right are
        // neighbouring values of one sequence, not separate noises.
        low = 0.9 * low + 0.1 * noise(random);  // mostly low frequencies, which MP3 keeps
        // The scaled noise has a deviation of about 4,100, so the clamp rarely acts; it keeps the
        // cast within 16 bits, as an out-of-range one is undefined.
        out[i] = static_cast<std::int16_t>(std::clamp(low * 3.0, -30000.0, 30000.0));
    }
    return out;
}

TEST(Mp3Program, InfoShowsTheTagAndConvertCarriesIt) {
    ScratchDir dir;
    testsupport::WriteTestWav(dir.file("in.wav"), 44100, 2, 16, testsupport::SineTone(44100, 2, 44100 * 2, 440.0, 0.5));
    testsupport::WriteBytes(dir.file("cover.png"), {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 0});
    ASSERT_EQ(mp3test::Run("lame --quiet -b 128 --tt 'A Title' --ta Artist --tl Album --ty 2001 --tn 3 --tg Jazz "
                           "--tc 'a comment' --ti " +
                           mp3test::Quote(dir.file("cover.png")) + " " + mp3test::Quote(dir.file("in.wav")) + " " +
                           mp3test::Quote(dir.file("tagged.mp3"))),
              0);
    const ProgramRun info = Sonvey({"info", dir.file("tagged.mp3")});
    ASSERT_EQ(info.exitCode, 0);
    // Two seconds at 44100 Hz are 88200 frames: the count leaves out the silence the encoder adds
    // around the audio.
    for (const char* line : {"frames:      88200\n", "tag title: A Title\n", "tag artist: Artist\n",
                             "tag album: Album\n", "tag date: 2001\n", "tag tracknumber: 3\n", "tag genre: Jazz\n",
                             "tag comment: a comment\n", "tag picture: present\n"})
        EXPECT_NE(info.output.find(line), std::string::npos) << line << " in\n" << info.output;
    const ProgramRun plain = Sonvey({"info", dir.file("in.wav")});
    // The leading newline ties the match to the start of a line, so a path containing the word
    // cannot trip it.
    EXPECT_EQ(plain.output.find("\ntag "), std::string::npos) << "no tag, no tag lines";

    const ProgramRun convert = Sonvey({"convert", dir.file("tagged.mp3"), dir.file("out.mp3"), "--bitrate", "96"});
    ASSERT_EQ(convert.exitCode, 0);
    TagLib::MPEG::File out(dir.file("out.mp3").c_str());
    ASSERT_TRUE(out.hasID3v2Tag());
    EXPECT_EQ(out.ID3v2Tag()->title(), "A Title");
    EXPECT_EQ(out.ID3v2Tag()->frameList("APIC").size(), 1u);
    EXPECT_EQ(mp3test::FfmpegChannel(dir.file("out.mp3"), 2).size(), 88200u) << "the length, to the sample";
}

TEST(Mp3Program, ConvertOfAHighRateFileKeepsItsDuration) {
    ScratchDir dir;
    ASSERT_EQ(mp3test::Run("sox -n -r 96000 -c 2 -b 16 " + mp3test::Quote(dir.file("hi96.wav")) + " synth 3 sine 1000"),
              0);
    const ProgramRun convert = Sonvey({"convert", dir.file("hi96.wav"), dir.file("out.mp3")});
    ASSERT_EQ(convert.exitCode, 0);
    // The parser is given the file's first bytes, so this relies on the output starting with an
    // audio frame; the sox input carries no tag to put before it.
    const auto header = tamtag::ParseFrameHeader(testsupport::ReadBytes(dir.file("out.mp3")).data());
    ASSERT_TRUE(header);
    EXPECT_EQ(header->sampleRate, 48000);
    // Three seconds at 48000 Hz are 144000 samples, with four allowed for the resampling.
    EXPECT_NEAR(static_cast<double>(mp3test::FfmpegChannel(dir.file("out.mp3"), 2).size()), 144000.0, 4.0);
}

// A cut of a gapless MP3 starts at the asked time to the sample: the decoder delay and the Info frame are
// not counted as audio.
TEST(Mp3Program, CutsOfGaplessFilesLandWhereAsked) {
    ScratchDir dir;
    const int rate = 44100;
    const auto source = Noise(rate, 8.0);
    testsupport::WriteTestWav(dir.file("in.wav"), rate, 2, 16, source);
    ASSERT_EQ(mp3test::Run("lame --quiet -b 256 " + mp3test::Quote(dir.file("in.wav")) + " " +
                           mp3test::Quote(dir.file("in.mp3"))),
              0);
    const ProgramRun save = Sonvey({"save", dir.file("in.mp3"), dir.file("cut.mp3"), "--from", "2", "--to", "5"});
    ASSERT_EQ(save.exitCode, 0) << save.output;
    const auto cut = mp3test::FfmpegChannel(dir.file("cut.mp3"), 2);
    // The loop's bounds come from this size, 132300, so a wrong length ends the test here.
    ASSERT_EQ(cut.size(), static_cast<std::size_t>(rate * 3));
    long best = 0;
    // Low enough that the first lag is taken even when its sum is negative.
    double bestSum = -1e300;
    // Today's fault put cuts 2,257 samples early.
    for (long lag = -2500; lag <= 2500; ++lag) {
        double sum = 0;
        // Correlates the cut's first channel with the source's from two seconds on, skipping 3000
        // samples at each end and using every fourth. Source frames run from 88700 to 219996,
        // inside its 352800. A negative lag wraps in the unsigned sum and comes out right.
        for (std::size_t i = 3000; i + 3000 < cut.size(); i += 4)
            sum += static_cast<double>(cut[i]) * source[(2 * rate + i + lag) * 2];
        if (sum > bestSum) {
            bestSum = sum;
            best = lag;
        }
    }
    EXPECT_EQ(best, 0) << "the cut starts " << best << " samples off";
}

}  // namespace
