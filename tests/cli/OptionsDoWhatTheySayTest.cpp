// Options that do what their names say: --rate44k resamples what the decode gives, save takes full rates and
// mixes channels down (or says why not), tone writes the format its name says, the cut is spelled --from/--to
// and the format -t/--type in every command (old spellings kept), and an end past the input is its end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/CliRun.h"
#include "support/TestFiles.h"

namespace {

using clitest::Ffprobe;
using clitest::FfprobeSeconds;
using clitest::Quote;
using clitest::Shell;
using clitest::Sonvey;
using testsupport::ScratchDir;

using clitest::Contains;

const char* const kStream = "stream=codec_name,sample_rate,channels";

// The RMS level of one channel (1-based) as sox measures it.
double ChannelRms(const std::string& path, int channel) {
    const std::string text =
        Shell("sox " + Quote(path) + " -n remix " + std::to_string(channel) + " stat 2>&1 | grep 'RMS     amplitude'");
    const auto colon = text.find(':');
    return colon == std::string::npos ? -1.0 : std::atof(text.c_str() + colon + 1);
}

TEST(CliOptions, Rate44kResamplesWhatTheDecodeGives) {
    ScratchDir dir;
    const struct {
        const char* name;
        const char* source;
        const char* options;
    } cases[] = {
        {"48k.mp3", "sine=frequency=440:sample_rate=48000:duration=3", "-ac 2 -c:a libmp3lame"},
        {"48k.flac", "sine=frequency=440:sample_rate=48000:duration=3", "-ac 2 -c:a flac"},
        {"22k.m4a", "sine=frequency=440:sample_rate=22050:duration=3", "-ac 1 -c:a aac"},
        {"44k.mp3", "sine=frequency=440:sample_rate=44100:duration=3", "-ac 2 -c:a libmp3lame"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir.file(c.name), out = dir.file(std::string(c.name) + ".wav");
        ASSERT_TRUE(clitest::Ffmpeg(c.source, c.options, in));
        const auto run = Sonvey({"convert", "-q", in, out, "--rate44k"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::string channels = Ffprobe(in, "stream=channels");
        EXPECT_EQ(Ffprobe(out, kStream), "pcm_s16le,44100," + channels);
        // The samples were converted, not relabelled: the length stays that of the source.
        EXPECT_NEAR(FfprobeSeconds(out), FfprobeSeconds(in), 0.06);
    }
}

TEST(CliOptions, SaveTakesFullRatesAndMixesChannelsDownOrSaysWhyNot) {
    ScratchDir dir;
    const std::string tone = dir.file("tone.wav");
    ASSERT_TRUE(clitest::Ffmpeg("sine=frequency=440:sample_rate=48000:duration=2", "-ac 2", tone));
    const auto high = Sonvey({"save", "-q", tone, dir.file("96k.wav"), "-r", "96000"});
    ASSERT_EQ(high.exitCode, 0) << high.err;
    EXPECT_EQ(Ffprobe(dir.file("96k.wav"), kStream), "pcm_s16le,96000,2");
    EXPECT_NEAR(FfprobeSeconds(dir.file("96k.wav")), 2.0, 0.001);
    // MP3 has no such rate: the encoder's rate is said.
    const auto mp3 = Sonvey({"save", "-q", tone, dir.file("96k.mp3"), "-r", "96000"});
    ASSERT_EQ(mp3.exitCode, 0) << mp3.err;
    EXPECT_EQ(Ffprobe(dir.file("96k.mp3"), kStream), "mp3,48000,2");
    EXPECT_TRUE(Contains(mp3.err, "96k.mp3 is at 48000 Hz: MP3 takes no 96000 Hz")) << mp3.err;

    // 5.1 with sound in its front left and its centre only: the down-mix puts the centre into both sides,
    // the left into the left alone.
    const std::string surround = dir.file("5.1.wav");
    ASSERT_TRUE(clitest::Ffmpeg("sine=frequency=440:sample_rate=48000:duration=2",
                                "-af \"pan=5.1|FL=0.5*c0|FC=0.5*c0\" -c:a pcm_s16le", surround));
    ASSERT_EQ(Ffprobe(surround, "stream=channels"), "6");
    const auto stereo = Sonvey({"save", "-q", surround, dir.file("stereo.wav"), "-c", "2"});
    ASSERT_EQ(stereo.exitCode, 0) << stereo.err;
    EXPECT_EQ(Ffprobe(dir.file("stereo.wav"), kStream), "pcm_s16le,48000,2");
    const double left = ChannelRms(dir.file("stereo.wav"), 1), right = ChannelRms(dir.file("stereo.wav"), 2);
    EXPECT_GT(right, 0.01);
    EXPECT_GT(left, right * 1.5);

    const auto three = Sonvey({"save", surround, dir.file("three.wav"), "-c", "3"});
    EXPECT_EQ(three.exitCode, 1);
    EXPECT_TRUE(Contains(three.err, "cannot make 3 channels of 6") && Contains(three.err, "-c 2 or -c 1")) << three.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("three.wav")));
}

TEST(CliOptions, ToneWritesTheFormatItsNameSays) {
    ScratchDir dir;
    const struct {
        const char* name;
        const char* stream;
    } cases[] = {
        {"t.wav", "pcm_s16le,44100,2"}, {"t.mp3", "mp3,44100,2"},   {"t.m4a", "aac,44100,2"},
        {"t.aac", "aac,44100,2"},       {"t.amr", "amr_nb,8000,1"}, {"t.flac", "flac,44100,2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = Sonvey({"tone", "-q", dir.file(c.name), "--seconds", "2"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(Ffprobe(dir.file(c.name), kStream), c.stream);
        EXPECT_NEAR(FfprobeSeconds(dir.file(c.name)), 2.0, 0.1);
    }
    const auto refused = Sonvey({"tone", dir.file("t.wv")});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(Contains(refused.err, "written are .wav, .mp3")) << refused.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("t.wv")));
}

TEST(CliOptions, TheCutIsFromToAndTheFormatIsType) {
    ScratchDir dir;
    const std::string a = dir.file("a.wav"), b = dir.file("b.flac");
    ASSERT_TRUE(clitest::Ffmpeg("sine=frequency=440:sample_rate=44100:duration=3", "-ac 2", a));
    ASSERT_TRUE(clitest::Ffmpeg("sine=frequency=440:sample_rate=44100:duration=3", "-ac 2", b));
    // A batch takes -t FORMAT, and --to FORMAT, the old spelling.
    for (const char* option : {"-t", "--to"}) {
        SCOPED_TRACE(option);
        const std::string out = dir.file(std::string("out") + option);
        std::filesystem::create_directory(out);
        const auto run = Sonvey({"convert", "-q", a, b, "-d", out, option, "mp3"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        for (const char* name : {"a.mp3", "b.mp3"}) EXPECT_EQ(Ffprobe(out + "/" + name, kStream), "mp3,44100,2");
    }
    EXPECT_TRUE(Contains(Sonvey({"convert", "--help"}).out, "old spelling of --type"));
    // A cut in convert, spelled as in save.
    const auto cut = Sonvey({"convert", "-q", a, dir.file("cut.mp3"), "--from", "0.5", "--to", "2"});
    ASSERT_EQ(cut.exitCode, 0) << cut.err;
    EXPECT_NEAR(FfprobeSeconds(dir.file("cut.mp3")), 1.5, 0.06);
    // info writes no file: it offers no -y or -n, and takes neither.
    const auto help = Sonvey({"info", "--help"});
    EXPECT_FALSE(Contains(help.out, "--overwrite") || Contains(help.out, "--no-overwrite")) << help.out;
    EXPECT_EQ(Sonvey({"info", "-y", a}).exitCode, 2);
}

TEST(CliOptions, AnEndPastTheInputIsItsEndWithAWarning) {
    ScratchDir dir;
    const std::string in = dir.file("in.wav");
    ASSERT_TRUE(clitest::Ffmpeg("sine=frequency=440:sample_rate=44100:duration=3", "-ac 2", in));
    // Each command's output, and what shows that the stretch ends at the input's end: the output's length,
    // or the time axis plot reports.
    const struct {
        const char* command;
        const char* out;
    } kCommands[] = {{"save", "save.wav"}, {"convert", "convert.wav"}, {"plot", "plot.png"}};
    for (const auto& c : kCommands) {
        SCOPED_TRACE(c.command);
        const std::string out = dir.file(c.out);
        const bool plot = std::string(c.command) == "plot";
        std::vector<std::string> args = {c.command, in, out, "--from", "1", "--to", "10"};
        if (!plot) args.push_back("-q");
        const auto run = Sonvey(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(Contains(
            run.err, "warning: --to 10.000 s lies past the end of " + in + " (3.000 s); the stretch ends there"))
            << run.err;
        if (plot)
            EXPECT_TRUE(Contains(run.out, "(1.000 s to 3.000 s)")) << run.out;
        else
            EXPECT_NEAR(FfprobeSeconds(out), 2.0, 0.001);
        // A start past the end leaves nothing to cut.
        const std::string pastOut = dir.file(std::string("past-") + c.out);
        const auto past = Sonvey({c.command, in, pastOut, "--from", "4", "--to", "10"});
        EXPECT_EQ(past.exitCode, 1);
        EXPECT_TRUE(Contains(past.err, "--from 4.000 s lies past the end of " + in + " (3.000 s)\n")) << past.err;
        EXPECT_FALSE(std::filesystem::exists(pastOut));
    }
}

}  // namespace
