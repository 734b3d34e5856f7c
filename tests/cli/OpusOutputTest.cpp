// .opus outputs of save, convert and batches, and .opus inputs of every command: the length that ffmpeg
// decodes is the input's at 48 kHz to the frame, --bitrate reaches the encoder, and an Opus file is described
// and decoded by the library's own codec.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "CliRun.h"
#include "support/TestFiles.h"

namespace {

using clitest::Quote;
using clitest::Shell;
using clitest::Sonvey;
using testsupport::ScratchDir;

// The frames ffmpeg decodes from a file (16-bit, its own channel count).
long long DecodedFrames(const std::string& path, int channels) {
    int status = -1;
    const std::string bytes = Shell("ffmpeg -nostdin -v error -i " + Quote(path) + " -f s16le - | wc -c", &status);
    return status == 0 ? std::atoll(bytes.c_str()) / (2 * channels) : -1;
}

// A stereo 16-bit WAV file of `frames` frames of a tone at `rate`.
std::string Tone(const ScratchDir& dir, const std::string& name, int rate, int frames) {
    const std::string path = dir.file(name);
    testsupport::WriteTestWav(path, rate, 2, 16, testsupport::SineTone(rate, 2, frames, 440, 0.4));
    return path;
}

TEST(CliOpus, OutputsDecodeToTheExactLength) {
    ScratchDir dir;
    const std::string at48 = Tone(dir, "at48.wav", 48000, 100001), at44 = Tone(dir, "at44.wav", 44100, 88201);
    // The 44.1 kHz input at 48 kHz as the library's converter gives it.
    const std::string resampled = dir.file("resampled.wav");
    ASSERT_EQ(Sonvey({"resample", "-q", at44, resampled, "--rate", "48000"}).exitCode, 0);
    const long long at44Frames = static_cast<long long>(std::filesystem::file_size(resampled) - 44) / 4;
    struct Case {
        std::vector<std::string> args;  // the command and its input; the output follows
        long long frames;
    };
    const Case cases[] = {
        {{"convert", at48}, 100001},
        {{"convert", at44}, at44Frames},
        {{"save", at48}, 100001},
        {{"save", at48, "--from", "0.5", "--to", "1.25"}, 36000},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += " " + a;
        SCOPED_TRACE(shown);
        const std::string out = dir.file("out.opus");
        std::vector<std::string> args = c.args;
        args.insert(args.begin() + 2, out);
        for (const char* a : {"-q", "-y"}) args.push_back(a);
        const auto run = Sonvey(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(clitest::Ffprobe(out, "stream=codec_name,sample_rate,channels"), "opus,48000,2");
        EXPECT_EQ(DecodedFrames(out, 2), c.frames);
        // The program reads it back through the library's Opus codec, to the frame.
        const auto info = Sonvey({"info", "-q", out});
        EXPECT_TRUE(clitest::Contains(info.out, "format:      Opus (Opus)\n")) << info.out;
        EXPECT_TRUE(clitest::Contains(info.out, "frames:      " + std::to_string(c.frames) + "\n")) << info.out;
    }
}

TEST(CliOpus, BitRateReachesTheEncoderAndRefusalsComeFirst) {
    ScratchDir dir;
    const std::string noise = dir.file("noise.wav");
    ASSERT_EQ(Shell("sox -R -n -r 48000 -c 2 -b 16 " + Quote(noise) + " synth 10 whitenoise vol 0.5 && echo ok"),
              "ok\n");
    // The default, 64 kbit/s per channel, and 96 kbit/s asked for by convert and by save.
    const std::pair<std::vector<std::string>, double> cases[] = {{{"convert"}, 128},
                                                                 {{"convert", "--bitrate", "96"}, 96},
                                                                 {{"save", "-b", "96"}, 96}};
    for (const auto& [options, kbps] : cases) {
        SCOPED_TRACE(options[0] + " at " + std::to_string(kbps));
        const std::string out = dir.file("out.opus");
        std::vector<std::string> args = {options[0], "-q", "-y", noise, out};
        args.insert(args.end(), options.begin() + 1, options.end());
        ASSERT_EQ(Sonvey(args).exitCode, 0);
        EXPECT_NEAR(static_cast<double>(std::filesystem::file_size(out)) * 8 / 10 / 1000, kbps, 0.1 * kbps);
    }
    // A rate the channels cannot take, and a sample rate other than Opus's own, are refused before anything is
    // written.
    const auto low = Sonvey({"convert", "-q", "-y", noise, dir.file("refused.opus"), "--bitrate", "8"});
    EXPECT_EQ(low.exitCode, 1);
    EXPECT_TRUE(clitest::Contains(low.err, "6 to 256 kbit/s per channel")) << low.err;
    const auto rate = Sonvey({"save", "-q", "-y", noise, dir.file("refused.opus"), "--rate", "44100"});
    EXPECT_EQ(rate.exitCode, 2);
    EXPECT_TRUE(clitest::Contains(rate.err, "Opus output is 48000 Hz")) << rate.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("refused.opus")));
}

TEST(CliOpus, BatchesWriteOpus) {
    ScratchDir dir;
    std::filesystem::create_directories(dir.path() / "out");
    const std::string a = Tone(dir, "a.wav", 22050, 22050), b = Tone(dir, "b.wav", 48000, 4801);
    const auto run = Sonvey({"convert", "-q", a, b, "-d", (dir.path() / "out").string(), "-t", "opus", "-j", "2"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(clitest::Ffprobe(dir.file("out/a.opus"), "stream=codec_name,sample_rate"), "opus,48000");
    EXPECT_EQ(DecodedFrames(dir.file("out/b.opus"), 2), 4801);
}

// ffmpeg's own Opus file is read by the library: decode lists its frames, and a cut of it saved as WAV holds
// the frames asked for.
TEST(CliOpus, OpusInputsGoThroughTheLibrarysCodec) {
    ScratchDir dir;
    const std::string in = dir.file("theirs.opus");
    ASSERT_TRUE(clitest::Ffmpeg("sine=frequency=440:sample_rate=48000:duration=3", "-ac 2 -c:a libopus", in));
    const long long frames = DecodedFrames(in, 2);
    ASSERT_EQ(frames, 144000);
    const auto decoded = Sonvey({"decode", in});
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
    EXPECT_TRUE(clitest::Contains(decoded.out, "tracks:      1, 3.000 s, 144000 frames")) << decoded.out;
    const std::string cut = dir.file("cut.wav");
    ASSERT_EQ(Sonvey({"save", "-q", in, cut, "--from", "1", "--to", "2.5"}).exitCode, 0);
    EXPECT_EQ(clitest::Ffprobe(cut, "stream=codec_name,sample_rate,channels,duration_ts"), "pcm_s16le,48000,2,72000");
}

}  // namespace
