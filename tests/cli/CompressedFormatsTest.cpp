// The program's save and convert to AAC, M4A, AMR and QCP with their bit rates, files without audio, and
// conversions of files of other formats, checked with ffprobe.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/CliRun.h"
#include "support/TestFiles.h"

namespace {

using clitest::Quote;
using clitest::Shell;
using clitest::Sonvey;
using testsupport::ScratchDir;

using clitest::Contains;

// "codec,rate,channels" of the first audio stream, and the container's bit rate in bit/s.
std::string Stream(const std::string& path) {
    std::string s = Shell(
        "ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate,channels "
        "-of csv=p=0 " +
        Quote(path));
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}
long BitRate(const std::string& path) {
    return std::atol(Shell("ffprobe -v error -show_entries format=bit_rate -of csv=p=0 " + Quote(path)).c_str());
}

TEST(CliCompressedFormats, SaveAndConvertWriteEachFormatAtItsBitRate) {
    ScratchDir dir;
    const std::string tone = dir.file("tone.wav");
    ASSERT_EQ(Sonvey({"tone", tone, "--seconds", "4.5", "-q"}).exitCode, 0);
    const struct {
        const char* command;
        const char* name;
        const char* rate;
        const char* stream;
        long low, high;  // container bit rate, bit/s
    } cases[] = {
        {"save", "s64.aac", "64", "aac,44100,2", 50000, 80000},
        {"save", "s128.m4a", "128", "aac,44100,2", 110000, 150000},
        {"convert", "c64.m4a", "64", "aac,44100,2", 50000, 80000},
        {"convert", "c.aac", "96", "aac,44100,2", 80000, 115000},
        {"save", "s.amr", "4.75", "amr_nb,8000,1", 4500, 5700},
        {"save", "s122.amr", "12200", "amr_nb,8000,1", 11500, 13500},
        {"convert", "c.amr", "7.95", "amr_nb,8000,1", 7500, 9000},
        {"save", "s.qcp", "14", "qcelp,8000,1", 13500, 14500},
        {"convert", "c.qcp", "14000", "qcelp,8000,1", 13500, 14500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir.file(c.name);
        const clitest::Run run = Sonvey({c.command, tone, out, "--bitrate", c.rate});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(Stream(out), c.stream);
        // A save reports the file it wrote at its length, not cut to the whole seconds of the probe.
        if (std::string(c.command) == "save") {
            EXPECT_TRUE(Contains(run.out, " Hz, ")) << run.out;
            EXPECT_TRUE(Contains(run.out, ", 4.5")) << run.out;
        }
        const long rate = BitRate(out);
        EXPECT_GE(rate, c.low);
        EXPECT_LE(rate, c.high);
    }
}

TEST(CliCompressedFormats, RefusesWhatTheFormatsCannotDo) {
    ScratchDir dir;
    const std::string tone = dir.file("tone.wav");
    ASSERT_EQ(Sonvey({"tone", tone, "--seconds", "1", "-q"}).exitCode, 0);
    // A rate that is not an AMR mode, a bit rate for a format without one.
    const clitest::Run mode = Sonvey({"save", tone, dir.file("x.amr"), "--bitrate", "13"});
    EXPECT_EQ(mode.exitCode, 2);
    EXPECT_TRUE(Contains(mode.err, "mode rates")) << mode.err;
    EXPECT_EQ(Sonvey({"convert", tone, dir.file("x.ogg"), "--bitrate", "64"}).exitCode, 2);
    // QCP takes no bit rate but its full-rate mode, and the help says how QCP is written.
    const clitest::Run qcp = Sonvey({"save", tone, dir.file("x.qcp"), "--bitrate", "12.2"});
    EXPECT_EQ(qcp.exitCode, 2);
    EXPECT_TRUE(Contains(qcp.err, "every frame at full rate")) << qcp.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.qcp")));
    EXPECT_TRUE(Contains(Sonvey({"--help"}).out, "QCP files are written as QCELP-13K"));
}

TEST(CliCompressedFormats, AFileWithoutAudioSaysSo) {
    ScratchDir dir;
    const std::string video = dir.file("video.mp4");
    Shell("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=duration=1:size=64x64:rate=10 -c:v mpeg4 " + Quote(video));
    ASSERT_TRUE(std::filesystem::exists(video));
    const std::string text = dir.file("notes.m4a");
    testsupport::WriteBytes(text, std::vector<std::uint8_t>(2000, 'x'));
    // An M4A file cut short before its index, which ffmpeg writes at the end: its samples cannot be found.
    const std::string whole = dir.file("whole.m4a"), cut = dir.file("cut.m4a");
    ASSERT_TRUE(clitest::Ffmpeg("sine=frequency=1000:duration=3", "-c:a aac", whole));
    auto bytes = testsupport::ReadBytes(whole);
    bytes.resize(bytes.size() / 2);
    testsupport::WriteBytes(cut, bytes);
    const struct {
        std::string in;
        const char* reason;
    } cases[] = {{video, "no audio stream"},
                 {text, "no audio stream"},
                 {cut, "its MP4 index (the moov box) is missing"}};
    for (const auto& [in, reason] : cases) {
        SCOPED_TRACE(in);
        for (const std::vector<std::string>& args : {std::vector<std::string>{"info", in},
                                                     {"convert", in, dir.file("out.wav")},
                                                     {"save", in, dir.file("out.wav")}}) {
            const clitest::Run run = Sonvey(args);
            EXPECT_EQ(run.exitCode, 1) << args[0];
            EXPECT_TRUE(Contains(run.err, reason)) << args[0] << ": " << run.err;
            EXPECT_FALSE(Contains(run.err, "100%")) << args[0] << ": a failed run is not drawn as done";
        }
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.wav")));
    }
}

// A chained Ogg file (files put one after another) is decoded link after link, a link of another rate or
// channel count converted to the first one's (the rate converter gives its exact length and two frames; three
// channels are mixed down to two);
// where a link cannot be converted (four channels from three) the decode ends there, and convert and save say
// how much of the file their output holds rather than passing the loss over in silence.
TEST(CliCompressedFormats, AConversionThatEndsEarlySaysSo) {
    ScratchDir dir;
    const std::string first = dir.file("first.ogg"), same = dir.file("same.ogg"), other = dir.file("other.ogg"),
                      four = dir.file("four.ogg"), three = dir.file("three.ogg");
    ASSERT_TRUE(clitest::Ffmpeg("sine=frequency=500:sample_rate=44100:duration=2", "-ac 2 -c:a libvorbis", first));
    ASSERT_TRUE(clitest::Ffmpeg("sine=frequency=500:sample_rate=44100:duration=2", "-ac 4 -c:a libvorbis", four));
    ASSERT_TRUE(clitest::Ffmpeg("sine=frequency=900:sample_rate=44100:duration=3", "-ac 2 -c:a libvorbis", same));
    ASSERT_TRUE(clitest::Ffmpeg("sine=frequency=900:sample_rate=22050:duration=3", "-ac 1 -c:a libvorbis", other));
    ASSERT_TRUE(clitest::Ffmpeg("sine=frequency=900:sample_rate=44100:duration=3", "-ac 3 -c:a libvorbis", three));
    const struct {
        const char* name;
        std::string first, second;
        const char* frames;  // of the WAV output
        bool warned;
    } cases[] = {{"chained.ogg", first, same, "220500", false},
                 {"changing.ogg", first, other, "220502", false},
                 {"downmixed.ogg", first, three, "220500", false},
                 {"unconvertible.ogg", four, three, "88200", true}};
    for (const auto& c : cases) {
        const std::string in = dir.file(c.name);
        int status = -1;
        Shell("cat " + Quote(c.first) + " " + Quote(c.second) + " > " + Quote(in), &status);
        ASSERT_EQ(status, 0);
        for (const char* command : {"convert", "save"}) {
            SCOPED_TRACE(std::string(command) + " " + c.name);
            const std::string out = dir.file(std::string(command) + "-" + c.name + ".wav");
            const clitest::Run run = Sonvey({command, in, out, "-q"});
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(Shell("ffprobe -v error -show_entries stream=duration_ts -of csv=p=0 " + Quote(out)),
                      std::string(c.frames) + "\n");
            EXPECT_EQ(Contains(run.err, "warning: " + out + " holds 2.000 s of the 5.000 s of " + in), c.warned)
                << run.err;
        }
    }
}

// A free-format MP3 (its frame headers give no bit rate; lame writes one on request, and sox and mpg123 read
// it) is described and converted at its gapless length, as mpg123 decodes it. In this stream (sox's fixed
// dither) the first audio frame holds a sync pattern that misleads libmad when it measures the rate itself.
TEST(CliCompressedFormats, AFreeFormatMp3IsReadAsOthersReadIt) {
    ScratchDir dir;
    const std::string wav = dir.file("tone.wav"), mp3 = dir.file("free.mp3"), out = dir.file("out.wav");
    ASSERT_EQ(std::system(("sox -R -n -r 44100 -c 2 -b 16 " + Quote(wav) +
                           " synth 3 sine 440 gain -4 && lame --quiet "
                           "--freeformat -b 320 " +
                           Quote(wav) + " " + Quote(mp3))
                              .c_str()),
              0);
    const clitest::Run info = Sonvey({"info", mp3});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_TRUE(Contains(info.out, "320")) << info.out;
    const clitest::Run run = Sonvey({"convert", mp3, out, "-q"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Stream(out), "pcm_s16le,44100,2");
    const std::string peer = dir.file("peer.wav");
    Shell("mpg123 -q -w " + Quote(peer) + " " + Quote(mp3));
    const auto samples = [](const std::string& path) {
        return Shell("ffprobe -v error -show_entries stream=duration_ts -of csv=p=0 " + Quote(path));
    };
    EXPECT_EQ(samples(out), samples(peer));
}

}  // namespace

// Files of no format the facade opens go through the generic converter: whatever the platform plays comes
// out at the source's length; a video without sound and bytes nothing plays are refused in one line.
TEST(CliCompressedFormats, ConvertTakesAnyFileThePlatformPlays) {
    ScratchDir dir;
    const std::string flac = dir.file("tone.flac"), opus = dir.file("tone.opus"), video = dir.file("mute.mp4");
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:duration=3 -ac 2 " + Quote(flac) +
                           " && ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:duration=3 "
                           "-c:a libopus " +
                           Quote(opus) +
                           " && ffmpeg -nostdin -v error -f lavfi -i "
                           "testsrc=size=32x32:duration=1 -c:v mpeg4 " +
                           Quote(video))
                              .c_str()),
              0);
    const struct {
        std::string in;
        const char* out;
        const char* stream;
    } cases[] = {
        {flac, "flac.wav", "pcm_s16le,44100,2"},
        {flac, "flac.mp3", "mp3,44100,2"},
        {opus, "opus.m4a", "aac,48000,2"},
        {flac, "flac.amr", "amr_nb,8000,1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        const std::string out = dir.file(c.out);
        const auto run = Sonvey({"convert", c.in, out, "-q"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(Stream(out), c.stream);
        const double seconds =
            std::atof(Shell("ffprobe -v error -show_entries format=duration -of csv=p=0 " + Quote(out)).c_str());
        EXPECT_NEAR(seconds, 3.0, 0.1);
    }
    const auto mute = Sonvey({"convert", video, dir.file("mute.wav")});
    EXPECT_EQ(mute.exitCode, 1);
    EXPECT_TRUE(Contains(mute.err, "no audio stream")) << mute.err;
    const std::string junk = dir.file("junk.xyz");
    testsupport::WriteBytes(junk, std::vector<std::uint8_t>(5000, 0x5a));
    const auto unplayable = Sonvey({"convert", junk, dir.file("junk.wav")});
    EXPECT_EQ(unplayable.exitCode, 1);
    EXPECT_TRUE(Contains(unplayable.err, "cannot convert")) << unplayable.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("junk.wav")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("mute.wav")));
    // The Ogg codec reads Vorbis: an .ogg file of another Ogg codec goes to the generic converter.
    const std::string ogg = dir.file("opus.ogg");
    std::filesystem::copy_file(opus, ogg);
    const auto described = Sonvey({"info", ogg});
    EXPECT_EQ(described.exitCode, 0) << described.err;
    EXPECT_TRUE(Contains(described.out, "(Opus)")) << described.out;
    ASSERT_EQ(Sonvey({"convert", ogg, dir.file("o.wav")}).exitCode, 0);
    EXPECT_EQ(Stream(dir.file("o.wav")), "pcm_s16le,48000,1");
    // From standard input, convert hands what no codec reads to the generic converter as well.
    for (const std::string& in : {ogg, flac}) {
        int status = -1;
        const std::string out = dir.file("piped.wav");
        Shell("cat " + Quote(in) + " | " + SONVEY_CLI + " convert -q -y - " + Quote(out), &status);
        EXPECT_EQ(status, 0) << in;
        EXPECT_EQ(Stream(out), in == ogg ? "pcm_s16le,48000,1" : "pcm_s16le,44100,2") << in;
    }
}

// A rate above 65,535 Hz reaches the AAC encoder whole (the record's 16-bit field would give 30,464 Hz).
TEST(CliCompressedFormats, HighRatesConvertToAacAtTheirRate) {
    ScratchDir dir;
    const std::string hi = dir.file("hi96.wav"), out = dir.file("hi96.m4a");
    ASSERT_EQ(std::system(("sox -n -r 96000 -c 2 -b 24 " + Quote(hi) + " synth 2 sine 1000 gain -6").c_str()), 0);
    const auto run = Sonvey({"convert", hi, out, "-q"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Stream(out), "aac,96000,2");
    const double seconds =
        std::atof(Shell("ffprobe -v error -show_entries format=duration -of csv=p=0 " + Quote(out)).c_str());
    EXPECT_NEAR(seconds, 2.0, 0.05);
}

namespace {

// FFmpeg's codec libraries (a hundred files, which made every start of the program take 25 ms instead of 5)
// load with the first file that needs them: a WAV file never brings them in.
TEST(CliCompressedFormats, FfmpegLoadsOnlyForTheFilesThatNeedIt) {
    ScratchDir dir;
    const std::string wav = dir.file("tone.wav"), m4a = dir.file("tone.m4a");
    ASSERT_EQ(Sonvey({"tone", wav, "--seconds", "1", "-q"}).exitCode, 0);
    ASSERT_EQ(Sonvey({"convert", wav, m4a, "-q"}).exitCode, 0);
    const auto loads = [](const clitest::Run& run) { return Contains(run.err, "libavcodec.so"); };
    const clitest::Run plain = Sonvey({"info", wav}, {"LD_DEBUG=files"});
    EXPECT_EQ(plain.exitCode, 0);
    EXPECT_FALSE(loads(plain));
    const clitest::Run compressed = Sonvey({"info", m4a}, {"LD_DEBUG=files"});
    EXPECT_EQ(compressed.exitCode, 0);
    EXPECT_TRUE(Contains(compressed.out, "44100"));
    EXPECT_TRUE(loads(compressed));
}

}  // namespace
