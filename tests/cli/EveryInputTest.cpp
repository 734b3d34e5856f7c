// Files no codec of the library claims (FLAC, Opus under an .ogg name), which every command takes through the
// generic converter, and Opus files, which the Opus codec reads: what the program says or writes agrees with ffprobe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

#include "cli/CliRun.h"
#include "support/TestFiles.h"

namespace {

using clitest::Ffprobe;
using clitest::FfprobeSeconds;
using clitest::Sonvey;
using testsupport::ScratchDir;

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The value on the line "NAME: value" of info's text.
std::string Field(const std::string& text, const std::string& name) {
    const std::string key = name + ":";
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (text.compare(at, key.size(), key) == 0) {
            std::size_t value = at + key.size();
            while (value < end && text[value] == ' ') ++value;
            return text.substr(value, end - value);
        }
        at = end + 1;
    }
    return "(no " + name + ")";
}

struct Input {
    const char* name;
    const char* options;  // ffmpeg's output options
};

const Input kInputs[] = {
    {"tone.flac", "-ac 2 -c:a flac"},
    {"tone.opus", "-ac 2 -c:a libopus"},
    // The Ogg codec reads Vorbis; under this name the advice once sent the user back and forth.
    {"opus.ogg", "-ac 2 -c:a libopus -f ogg"},
};

// Three seconds of a 440 Hz tone at 48000 Hz, in stereo, as the input says.
bool MakeInput(const Input& input, const std::string& path) {
    return clitest::Ffmpeg("sine=frequency=440:sample_rate=48000:duration=3", input.options, path);
}

TEST(CliEveryInput, InfoDescribesWhatFfprobeFinds) {
    ScratchDir dir;
    for (const Input& input : kInputs) {
        SCOPED_TRACE(input.name);
        const std::string in = dir.file(input.name);
        ASSERT_TRUE(MakeInput(input, in));
        const auto run = Sonvey({"info", "-q", in});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // "flac,48000,2": codec, rate and channels of the stream.
        const std::string stream = Ffprobe(in, "stream=codec_name,sample_rate,channels");
        const std::string format = Field(run.out, "format");
        const auto open = format.find('('), close = format.find(')');
        ASSERT_NE(close, std::string::npos) << format;
        const std::string codec = Lower(format.substr(open + 1, close - open - 1));
        const std::string rate = Field(run.out, "sample rate");
        const std::string said = codec + "," + rate.substr(0, rate.find(' ')) + "," + Field(run.out, "channels");
        EXPECT_EQ(said, stream) << run.out;
        // ffprobe counts Opus's pre-skip in the container's length: within 10 ms.
        EXPECT_NEAR(std::atof(Field(run.out, "duration").c_str()), FfprobeSeconds(in), 0.01) << run.out;
    }
}

TEST(CliEveryInput, SaveConvertAndPlotTakeThem) {
    ScratchDir dir;
    for (const Input& input : kInputs) {
        SCOPED_TRACE(input.name);
        const std::string in = dir.file(input.name);
        ASSERT_TRUE(MakeInput(input, in));

        const std::string cut = dir.file("cut.wav");
        const auto saved = Sonvey({"save", "-q", "-y", in, cut, "--from", "0.5", "--to", "2"});
        ASSERT_EQ(saved.exitCode, 0) << saved.err;
        EXPECT_EQ(Ffprobe(cut, "stream=codec_name,sample_rate,channels"), "pcm_s16le,48000,2");
        EXPECT_NEAR(FfprobeSeconds(cut), 1.5, 0.001);

        // The ringtone in one step: convert cuts as save does.
        const std::string ring = dir.file("ring.m4a");
        const auto converted = Sonvey({"convert", "-q", "-y", in, ring, "--from", "1", "--to", "2.5"});
        ASSERT_EQ(converted.exitCode, 0) << converted.err;
        EXPECT_EQ(Ffprobe(ring, "stream=codec_name,sample_rate,channels"), "aac,48000,2");
        EXPECT_NEAR(FfprobeSeconds(ring), 1.5, 0.03);

        const std::string picture = dir.file("p.png");
        const auto drawn = Sonvey({"plot", "-q", "-y", in, picture, "-W", "640", "-H", "480"});
        ASSERT_EQ(drawn.exitCode, 0) << drawn.err;
        EXPECT_EQ(Ffprobe(picture, "stream=codec_name,width,height"), "png,640,480");
    }
}

TEST(CliEveryInput, WhatThePlatformCannotPlayIsRefusedWithItsReason) {
    ScratchDir dir;
    const std::string junk = dir.file("junk.flac");
    testsupport::WriteBytes(junk, std::vector<std::uint8_t>(4000, 0x5a));
    for (const char* command : {"info", "save", "plot"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> args = {command, junk};
        if (std::string(command) != "info")
            args.push_back(dir.file(std::string("out.") + (args[0] == "plot" ? "png" : "wav")));
        const auto run = Sonvey(args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("junk.flac: "), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("name it"), std::string::npos) << run.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.wav")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.png")));
}

}  // namespace
