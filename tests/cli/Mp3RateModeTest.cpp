// MP3 output at a variable rate, run as a user runs it: -V N and --abr KBPS through convert (the WAV file
// encoded) and save (the tracks encoded), checked by ffprobe, ffmpeg and mpg123: the lengths they give are
// the input's, and the frames' sizes vary; -b keeps the constant rate, and contradictory options are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CliRun.h"
#include "support/TestFiles.h"

using namespace clitest;
using testsupport::ScratchDir;

namespace {

constexpr long kFrames = 441000;  // ten seconds at 44100 Hz

// Sizes of the audio packets ffprobe finds, in file order.
std::vector<long> PacketSizes(const std::string& mp3) {
    std::istringstream lines(
        Shell("ffprobe -v error -select_streams a -show_entries packet=size -of csv=p=0 " + Quote(mp3)));
    std::vector<long> sizes;
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) sizes.push_back(std::stol(line));
    return sizes;
}

// The samples per channel of a WAV file, as sox counts them.
long SoxFrames(const std::string& wav) { return std::atol(Shell("soxi -s " + Quote(wav)).c_str()); }

class Mp3RateMode : public ::testing::Test {
protected:
    void SetUp() override {
        // Five seconds of a quiet tone, then five of loud noise: a variable rate spends its bits unevenly.
        int status = -1;
        Shell("sox -n -b 16 -r 44100 -c 2 " + Quote(dir.file("in.wav")) +
                  " synth 5 sine 440 vol 0.05 : synth 5 whitenoise vol 0.5",
              &status);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(SoxFrames(dir.file("in.wav")), kFrames);
    }
    ScratchDir dir;
};

struct ModeCase {
    const char* name;
    std::vector<std::string> args;  // the command and its options, before IN and OUT are added
    bool variable;
    const char* mode;  // how mpg123 names the mode it reads in the first frame
    double kbps;       // the mean rate ffprobe is to find (0: not checked)
};

class Mp3RateModes : public Mp3RateMode, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(Mp3RateModes, LengthsAreTheInputsAndTheFramesFollowTheMode) {
    const ModeCase& c = GetParam();
    std::vector<std::string> args = c.args;
    args.insert(args.begin() + 1, {"-q", "-y", dir.file("in.wav"), dir.file("out.mp3")});
    const clitest::Run run = Sonvey(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;

    // ffprobe's length comes from the frame count of the first frame: the input's, within the encoder's
    // delay and the last frame's padding.
    const double seconds = std::atof(
        Shell("ffprobe -v error -show_entries format=duration -of csv=p=0 " + Quote(dir.file("out.mp3"))).c_str());
    EXPECT_NEAR(seconds, kFrames / 44100.0, 0.06);
    // Both decoders take the delay and padding from it and give back exactly the input's frames.
    int status = -1;
    Shell("mpg123 -q -w " + Quote(dir.file("mpg123.wav")) + " " + Quote(dir.file("out.mp3")), &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(SoxFrames(dir.file("mpg123.wav")), kFrames);
    Shell("ffmpeg -nostdin -v error -y -i " + Quote(dir.file("out.mp3")) + " " + Quote(dir.file("ffmpeg.wav")),
          &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(SoxFrames(dir.file("ffmpeg.wav")), kFrames);
    // mpg123 tells the mode by the Xing or Info frame and the LAME tag in it.
    const std::string told = Shell("mpg123 -t -v " + Quote(dir.file("out.mp3")) + " 2>&1");
    EXPECT_NE(told.find(std::string("L III ") + c.mode + " "), std::string::npos) << told.substr(0, 300);

    // A constant rate has two frame sizes (with and without the padding byte); a variable one many, the
    // noise's far larger than the tone's. The first and last packets are left out (the Xing or Info frame,
    // and the flush).
    std::vector<long> sizes = PacketSizes(dir.file("out.mp3"));
    ASSERT_GT(sizes.size(), 300u);
    sizes = std::vector<long>(sizes.begin() + 1, sizes.end() - 1);
    const std::set<long> distinct(sizes.begin(), sizes.end());
    const auto [low, high] = std::minmax_element(sizes.begin(), sizes.end());
    if (c.variable) {
        EXPECT_GE(distinct.size(), 3u);
        EXPECT_GE(*high, 2 * *low);
    } else {
        EXPECT_LE(distinct.size(), 2u);
    }
    if (c.kbps > 0) {
        const double bitRate = std::atof(
            Shell("ffprobe -v error -show_entries format=bit_rate -of csv=p=0 " + Quote(dir.file("out.mp3"))).c_str());
        EXPECT_NEAR(bitRate / 1000.0, c.kbps, c.kbps * 0.25);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, Mp3RateModes,
                         ::testing::Values(ModeCase{"convert_V2", {"convert", "-V", "2"}, true, "vbr", 0},
                                           ModeCase{
                                               "convert_vbr_quality_7", {"convert", "--vbr-quality=7"}, true, "vbr", 0},
                                           ModeCase{"convert_abr_96", {"convert", "--abr", "96"}, true, "abr96", 96},
                                           ModeCase{"convert_b_160", {"convert", "-b", "160"}, false, "cbr160", 160},
                                           ModeCase{"save_V0", {"save", "-V0"}, true, "vbr", 0},
                                           ModeCase{"save_abr_128", {"save", "--abr=128"}, true, "abr128", 128}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Mp3RateMode, QualityOrdersTheSizes) {
    std::vector<long> bytes;
    for (const char* quality : {"0", "4", "9"}) {
        const clitest::Run run = Sonvey(
            {"convert", "-q", "-y", "-V", quality, dir.file("in.wav"), dir.file(std::string("q") + quality + ".mp3")});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        bytes.push_back(static_cast<long>(std::filesystem::file_size(dir.file(std::string("q") + quality + ".mp3"))));
    }
    EXPECT_GT(bytes[0], bytes[1]);
    EXPECT_GT(bytes[1], bytes[2]);
}

TEST_F(Mp3RateMode, RefusesModesThatContradictOrDoNotApply) {
    const struct {
        std::vector<std::string> options;
        std::string out, says;
    } cases[] = {
        {{"-V", "2", "-b", "192"}, "out.mp3", "--bitrate gives a constant one"},
        {{"--abr", "96", "-b", "192"}, "out.mp3", "--bitrate gives a constant one"},
        {{"-V", "2", "--abr", "96"}, "out.mp3", "two rate modes"},
        {{"-V", "10"}, "out.mp3", "vbr-quality"},
        {{"--abr", "400"}, "out.mp3", "abr"},
        {{"-V", "2"}, "out.m4a", "apply to .mp3 output"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"convert", "-y", dir.file("in.wav"), dir.file(c.out)};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const clitest::Run run = Sonvey(args);
        EXPECT_EQ(run.exitCode, 2) << c.options[0] << " " << c.options[1];
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file(c.out)));
    }
}

// A cut made by convert (--from/--to, saved as save saves it) is encoded in the mode asked for, as the whole
// file is: the stretch from 4 s to 7 s holds tone and noise, which a variable rate spends unevenly.
TEST_F(Mp3RateMode, ConvertsACutInTheModeAsked) {
    const struct {
        std::vector<std::string> options;
        const char* mode;  // as mpg123 names it
        bool variable;
    } cases[] = {
        {{"-V", "2"}, "vbr", true},
        {{"--abr", "96"}, "abr96", true},
        {{"-b", "160"}, "cbr160", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        std::vector<std::string> args = {"convert", "-q",   "-y", dir.file("in.wav"), dir.file("cut.mp3"), "--from",
                                         "4",       "--to", "7"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const clitest::Run run = Sonvey(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const double seconds = std::atof(
            Shell("ffprobe -v error -show_entries format=duration -of csv=p=0 " + Quote(dir.file("cut.mp3"))).c_str());
        EXPECT_NEAR(seconds, 3.0, 0.06);
        const std::string told = Shell("mpg123 -t -v " + Quote(dir.file("cut.mp3")) + " 2>&1");
        EXPECT_NE(told.find(std::string("L III ") + c.mode + " "), std::string::npos) << told.substr(0, 300);
        std::vector<long> sizes = PacketSizes(dir.file("cut.mp3"));
        ASSERT_GT(sizes.size(), 100u);
        const std::set<long> distinct(sizes.begin() + 1, sizes.end() - 1);
        EXPECT_EQ(distinct.size() > 2, c.variable) << distinct.size() << " frame sizes";
    }
}

}  // namespace
