// The program's conventions: GNU options and times, refusals with their reasons, the overwrite rules, the
// exit-code table, help for every command, and what a run says before and after its work.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "CliRun.h"
#include "support/TestFiles.h"

namespace {

using clitest::Quote;
using clitest::Shell;
using clitest::Sonvey;
using testsupport::ReadBytes;
using testsupport::ScratchDir;

using clitest::Contains;

// A 4-second 8 kHz stereo tone written by the test's own writer.
std::string Tone(const ScratchDir& dir, const std::string& name) {
    // 32000 frames at 8000 Hz make the 4 seconds, and two 16-bit channels make 4 bytes a frame.
    // Tests below rely on both: one asks for a range beyond the end, another computes the file
    // size.
    const std::string path = dir.file(name);
    testsupport::WriteTestWav(path, 8000, 2, 16, testsupport::SineTone(8000, 2, 32000, 440, 0.5));
    return path;
}

TEST(CliConventions, UsageFaultsExitTwoAndSayWhatWouldWork) {
    ScratchDir dir;
    const std::string in = Tone(dir, "in.wav");
    struct Case {
        std::vector<std::string> args;
        const char* said;  // a part of the message
    };
    const Case cases[] = {
        {{"save", in, dir.file("o.wv")}, "written are .wav, .mp3"},
        {{"convert", in, dir.file("o.wv")}, "written are .wav, .mp3"},
        {{"convert", in, "-d", dir.path().string(), "--to", "wv"}, "written are .wav"},
        {{"save", in, dir.file("o.wav"), "--bits", "24"}, "resample"},
        {{"resample", in, dir.file("o.wav"), "--rate", "48000", "--bits", "32"}, "8, 16 or 24"},
        {{"save", in, dir.file("o.wav"), "--from", "1:70"}, "[[h:]m:]s"},
        {{"save", in, dir.file("o.wav"), "--rate"}, "needs a value"},
        {{"save", in, dir.file("o.wav"), "--colour", "red"}, "unknown option --colour"},
        {{"info"}, "at least one FILE"},
        {{"tone", dir.file("t.wav"), "-y", "-n"}, "exclude"},
        {{"frobnicate"}, "commands: info"},
    };
    for (const Case& c : cases) {
        const auto run = Sonvey(c.args);
        EXPECT_EQ(run.exitCode, 2) << c.args[0] << " " << run.err;
        EXPECT_TRUE(Contains(run.err, c.said)) << run.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("o.wav")));
}

TEST(CliConventions, EveryCommandHasItsHelp) {
    const auto help = Sonvey({"--help"});
    ASSERT_EQ(help.exitCode, 0);
    for (const char* command : {"info", "tone", "convert", "decode", "save", "resample", "plot"}) {
        EXPECT_TRUE(Contains(help.out, command)) << command;
        const auto own = Sonvey({command, "--help"});
        EXPECT_EQ(own.exitCode, 0) << command;
        EXPECT_TRUE(Contains(own.out, std::string("usage: sonvey ") + command)) << own.out;
        // -y and -n are the options of the commands that write a file.
        const bool writes = std::string(command) != "info" && std::string(command) != "decode";
        EXPECT_EQ(Contains(own.out, "--overwrite"), writes) << command;
        EXPECT_TRUE(Contains(own.out, "130 interrupted")) << command;
    }
}

TEST(CliConventions, GnuSyntaxAndTimesAreTaken) {
    ScratchDir dir;
    const std::string in = Tone(dir, "in.wav");
    // --x=v, short forms with and without a space, times as m:s.frac, "--" before a name that starts with "-".
    const auto run = Sonvey({"save", "--from=0:01.5", "--to", "0:3", "-r4000", "-c", "1", "--", in, "-cut.wav"});
    // The output name has no directory, so the file lands in the test's working directory. It is
    // moved before the first assertion, since a failing ASSERT returns at once and would leave it
    // there; copying and removing also works when the two directories are on different file
    // systems.
    std::filesystem::copy_file("-cut.wav", dir.file("cut.wav"));
    std::filesystem::remove("-cut.wav");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string probe = clitest::Shell(
        "ffprobe -v error -show_entries stream=sample_rate,channels,duration_ts "
        "-of default=nw=1 " +
        clitest::Quote(dir.file("cut.wav")));
    EXPECT_TRUE(Contains(probe, "sample_rate=4000")) << probe;
    EXPECT_TRUE(Contains(probe, "channels=1")) << probe;
    // The report counts the frames written, at the output's rate: 1.5 s at 4000 Hz.
    EXPECT_TRUE(Contains(run.out, "4000 Hz, 1 channel(s)")) << run.out;
    // The frame count is the number after the report's last comma; stoul stops at the first
    // character that is not a digit.
    const auto frames = std::stoul(run.out.substr(run.out.rfind(", ") + 2));
    // From 1.5 s to 3 s at 4000 Hz is 6000 frames, with a few frames of slack for the rate
    // conversion. The next check is exact: the file must hold as many frames as the report claims.
    EXPECT_NEAR(static_cast<double>(frames), 6000.0, 4.0) << run.out;
    EXPECT_TRUE(Contains(probe, "duration_ts=" + std::to_string(frames))) << probe;
}

TEST(CliConventions, AnExistingOutputSurvivesRefusedAndFailedRuns) {
    ScratchDir dir;
    const std::string in = Tone(dir, "in.wav");
    const std::string out = dir.file("out.wav");
    testsupport::WriteBytes(out, {'k', 'e', 'e', 'p'});
    const auto before = ReadBytes(out);

    const auto refused = Sonvey({"save", in, out});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(Contains(refused.err, "exists; give -y (--overwrite)")) << refused.err;
    EXPECT_EQ(Sonvey({"save", in, out, "-n"}).exitCode, 1);
    EXPECT_EQ(Sonvey({"tone", out}).exitCode, 1);
    EXPECT_EQ(Sonvey({"resample", in, out, "--rate", "16000"}).exitCode, 1);
    // Failures after the work started: a range outside the sound, a rate the converter refuses, a bad input.
    EXPECT_EQ(Sonvey({"save", in, out, "-y", "--from", "10", "--to", "20"}).exitCode, 1);
    EXPECT_EQ(Sonvey({"resample", in, out, "-y", "--rate", "7919"}).exitCode, 1);
    testsupport::WriteBytes(dir.file("bad.mp3"), std::vector<std::uint8_t>(5000, 0x55));
    EXPECT_EQ(Sonvey({"convert", dir.file("bad.mp3"), out, "-y"}).exitCode, 1);
    // A name longer than the file system takes is refused before the work, with the reason.
    const auto longName = Sonvey({"save", in, dir.file(std::string(300, 'n') + ".wav")});
    EXPECT_EQ(longName.exitCode, 1);
    EXPECT_TRUE(Contains(longName.err, "its name is longer than the 255 bytes its file system takes")) << longName.err;
    EXPECT_EQ(ReadBytes(out), before);
    // Nothing of the program's is left beside the output.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_NE(entry.path().filename().string().rfind(".sonvey", 0), 0u) << entry.path();

    const auto replaced = Sonvey({"save", in, out, "--overwrite", "-q"});
    EXPECT_EQ(replaced.exitCode, 0) << replaced.err;
    EXPECT_TRUE(replaced.out.empty() && replaced.err.empty()) << "quiet prints only errors";
    EXPECT_EQ(ReadBytes(out).size(), 44u + 32000u * 4u);
}

// A write that fails for want of space says so, for the output's folder and for the temporary one, and a
// temporary folder on a read-only file system is refused before the work. The runs take place in a mount
// namespace of their own with a 300 KB file system, where the machine gives one.
TEST(CliConventions, AFileSystemThatTakesNoWritesIsNamedAsTheReason) {
    ScratchDir dir;
    const std::string in = Tone(dir, "in.wav");
    const std::string full = dir.file("full");
    std::filesystem::create_directory(full);
    int status = -1;
    Shell("unshare -rm sh -c " + Quote("mount -t tmpfs -o size=300k tmpfs " + Quote(full)) + " 2>&1", &status);
    if (status != 0) GTEST_SKIP() << "no mount namespace here";
    const std::string sonvey = SONVEY_CLI;
    const struct {
        std::string command;
        const char* said;
    } cases[] = {
        {"save " + Quote(in) + " " + Quote(full + "/out.wav"), "cannot save "},
        {"resample " + Quote(in) + " " + Quote(full + "/out.wav") + " --rate 48000", "cannot resample "},
        {"convert " + Quote(in) + " " + Quote(full + "/out.mp3") + " --bitrate 320", "cannot convert "},
        {"decode " + Quote(in) + " --temp " + Quote(full), "cannot decode "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // A file that fills the file system first, so that every command's first large write fails.
        const std::string script = "mount -t tmpfs -o size=300k tmpfs " + Quote(full) +
                                   " && head -c 280000 /dev/zero > " + Quote(full + "/filler") + "; " + Quote(sonvey) +
                                   " " + c.command + " -q";
        const std::string said = Shell("unshare -rm sh -c " + Quote(script) + " 2>&1", &status);
        EXPECT_NE(status, 0);
        EXPECT_TRUE(Contains(said, c.said) && Contains(said, "no space is left on the file system of " + full)) << said;
    }
    const std::string readOnly = "mount -t tmpfs -o ro tmpfs " + Quote(full) + " && " + Quote(sonvey) + " decode " +
                                 Quote(in) + " --temp " + Quote(full) + " -q";
    const std::string said = Shell("unshare -rm sh -c " + Quote(readOnly) + " 2>&1", &status);
    EXPECT_NE(status, 0);
    EXPECT_TRUE(Contains(said, "cannot write in " + full + ": Read-only file system")) << said;
}

// save and resample keep different widths: 24-bit input comes out of save with 16 bits, while
// resample turns 32-bit input into 24. Either loss must be announced on standard error although
// the run succeeds.
TEST(CliConventions, WidthsTheRouteCannotKeepAreSaidFirst) {
    ScratchDir dir;
    const std::string wide = dir.file("wide.wav");
    ASSERT_TRUE(clitest::Ffmpeg("sine=frequency=500:sample_rate=22050:duration=1", "-c:a pcm_s24le", wide));
    const auto save = Sonvey({"save", wide, dir.file("narrow.wav")});
    ASSERT_EQ(save.exitCode, 0) << save.err;
    EXPECT_TRUE(Contains(save.err, "24-bit samples; save writes 16 bits")) << save.err;
    // The note comes before the progress of the work.
    EXPECT_LT(save.err.find("24-bit"), save.err.find("decode")) << save.err;

    const std::string deep = dir.file("deep.wav");
    ASSERT_TRUE(clitest::Ffmpeg("sine=frequency=500:sample_rate=22050:duration=1", "-c:a pcm_s32le", deep));
    const auto resample = Sonvey({"resample", deep, dir.file("r.wav"), "--rate", "44100"});
    ASSERT_EQ(resample.exitCode, 0) << resample.err;
    EXPECT_TRUE(Contains(resample.err, "32-bit samples; the converter writes them with 24 bits")) << resample.err;
    const std::string probe = clitest::Shell(
        "ffprobe -v error -show_entries stream=bits_per_sample,sample_rate "
        "-of default=nw=1 " +
        clitest::Quote(dir.file("r.wav")));
    // The file itself is probed too, so the note and the width really written have to agree.
    EXPECT_TRUE(Contains(probe, "bits_per_sample=24") && Contains(probe, "sample_rate=44100")) << probe;

    // A header with a chunk before its fmt chunk (the converter reads the first chunk as fmt) is converted too.
    const std::string listed = dir.file("listed.wav");
    ASSERT_TRUE(
        clitest::Ffmpeg("sine=frequency=500:sample_rate=22050:duration=1", "-c:a pcm_s16le", dir.file("p.wav")));
    auto bytes = ReadBytes(dir.file("p.wav"));
    const std::vector<std::uint8_t> junk = {'J', 'U', 'N', 'K', 4, 0, 0, 0, 1, 2, 3, 4};
    // Offset 12 is just after "RIFF", the size field and "WAVE", where the first chunk begins. The
    // inserted chunk has an 8-byte header and 4 bytes of data, and its even length needs no
    // padding byte before fmt.
    bytes.insert(bytes.begin() + 12, junk.begin(), junk.end());
    testsupport::WriteBytes(listed, bytes);
    const auto moved = Sonvey({"resample", listed, dir.file("l.wav"), "--rate", "44100"});
    EXPECT_EQ(moved.exitCode, 0) << moved.err;
    EXPECT_TRUE(Contains(moved.out, "44100 Hz, 1 channel(s), 16 bits")) << moved.out;

    // Float samples are converted as well, with the same note; compressed samples are refused with what
    // would work.
    const std::string real = dir.file("float.wav");
    ASSERT_TRUE(clitest::Ffmpeg("sine=frequency=500:sample_rate=22050:duration=1", "-c:a pcm_f32le", real));
    const auto floating = Sonvey({"resample", real, dir.file("f.wav"), "--rate", "44100"});
    ASSERT_EQ(floating.exitCode, 0) << floating.err;
    EXPECT_TRUE(Contains(floating.err, "32-bit samples; the converter writes them with 24 bits")) << floating.err;
    // Read as float, not as integers: the tone keeps its pitch.
    const std::string stat = clitest::Shell("sox " + clitest::Quote(dir.file("f.wav")) + " -n stat 2>&1");
    // sox prints its statistics on standard error, hence the 2>&1 above. The label is 18
    // characters long, and stod skips the blanks between it and the number.
    const auto at = stat.find("Rough   frequency:");
    ASSERT_NE(at, std::string::npos) << stat;
    EXPECT_NEAR(std::stod(stat.substr(at + 18)), 500.0, 10.0) << stat;
    // ADPCM is a compressed WAV format that resample does not take, so the message has to point to
    // the command that can decode it.
    const std::string adpcm = dir.file("adpcm.wav");
    ASSERT_TRUE(clitest::Ffmpeg("sine=frequency=500:sample_rate=22050:duration=1", "-c:a adpcm_ms", adpcm));
    const auto refused = Sonvey({"resample", adpcm, dir.file("a.wav"), "--rate", "44100"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(Contains(refused.err, "neither integer PCM nor float") && Contains(refused.err, "sonvey save"))
        << refused.err;
}

TEST(CliConventions, DecodeSaysWhatBecomesOfItsTrackFiles) {
    ScratchDir dir;
    const std::string in = Tone(dir, "in.wav");
    // TMPDIR puts the track folder under the scratch directory, which gives the path searched for
    // below a known beginning.
    const auto fresh = Sonvey({"decode", in}, {"TMPDIR=" + dir.path().string()});
    ASSERT_EQ(fresh.exitCode, 0) << fresh.err;
    EXPECT_TRUE(Contains(fresh.out, "removed as the command ends")) << fresh.out;
    const auto kept = Sonvey({"decode", in, "--keep"}, {"TMPDIR=" + dir.path().string()});
    ASSERT_EQ(kept.exitCode, 0) << kept.err;
    EXPECT_FALSE(Contains(kept.out, "removed as the command ends"));
    const auto at = kept.out.find(dir.path().string() + "/sonvey-decode-");
    ASSERT_NE(at, std::string::npos) << kept.out;
    // The folder's path runs from the match to the end of its line; if no newline follows, substr
    // stops at the end of the text.
    const std::string folder = kept.out.substr(at, kept.out.find('\n', at) - at);
    EXPECT_TRUE(std::filesystem::exists(folder + "/wav00.tmp")) << folder;
}

// "-" names standard input (its format told by its first bytes) and standard output (its format by -t).
TEST(CliConventions, StandardInputAndOutput) {
    ScratchDir dir;
    const std::string in = Tone(dir, "in.wav");
    const std::string mp3 = dir.file("piped.mp3");
    int status = -1;
    clitest::Shell(
        "cat " + clitest::Quote(in) + " | " + SONVEY_CLI + " save - - -t mp3 --from 1 --to 3 > " + clitest::Quote(mp3),
        &status);
    EXPECT_EQ(status, 0);
    const std::string probe = clitest::Shell(
        "ffprobe -v error -show_entries stream=codec_name:format=duration "
        "-of default=nw=1 " +
        clitest::Quote(mp3));
    EXPECT_NE(probe.find("codec_name=mp3"), std::string::npos) << probe;
    const auto at = probe.find("duration=");
    ASSERT_NE(at, std::string::npos) << probe;
    EXPECT_NEAR(std::stod(probe.substr(at + 9)), 2.0, 0.2) << probe;

    const std::string json =
        clitest::Shell("cat " + clitest::Quote(mp3) + " | " + SONVEY_CLI + " info --json -", &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(Contains(json, "\"file\": \"-\"") && Contains(json, "\"format\": \"MP3\"")) << json;
    const std::string decoded = clitest::Shell("cat " + clitest::Quote(in) + " | " + SONVEY_CLI + " decode -", &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(Contains(decoded, "file:        -\n") && Contains(decoded, "tracks:      1,")) << decoded;
    // Standard output without a format is a usage fault that names the formats.
    const auto run = Sonvey({"convert", in, "-"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(Contains(run.err, "needs -t FORMAT")) << run.err;
    EXPECT_TRUE(run.out.empty());
}

// An input that is not a plain file is named for what it is. A named pipe is read as standard input is, and
// messages about either name them, never the temporary copy the program reads.
TEST(CliConventions, InputsThatAreNotPlainFiles) {
    ScratchDir dir;
    const std::string in = Tone(dir, "in.wav");
    const std::string folder = dir.path().string();
    struct Case {
        std::vector<std::string> args;
        std::string said;
    };
    const Case cases[] = {
        {{"info", dir.file("missing.wav")}, "no such file: " + dir.file("missing.wav")},
        {{"info", folder}, folder + " is a folder"},
        {{"resample", folder, dir.file("o.wav"), "--rate", "48000"}, folder + " is a folder"},
        {{"save", "/dev/null", dir.file("o.wav")}, "/dev/null is a device, not a file"},
        {{"convert", folder, "-d", folder, "--to", "wav"}, folder + " is a folder"},
    };
    for (const Case& c : cases) {
        const auto run = Sonvey(c.args);
        EXPECT_EQ(run.exitCode, 1) << c.args[0] << " " << c.args[1];
        EXPECT_TRUE(Contains(run.err, c.said)) << run.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("o.wav")));

    // A file whose name does not say its format goes to the generic converter.
    const std::string unnamed = dir.file("recording");
    std::filesystem::copy_file(in, unnamed);
    const auto unnamedRun = Sonvey({"info", unnamed});
    EXPECT_EQ(unnamedRun.exitCode, 0) << unnamedRun.err;
    EXPECT_TRUE(Contains(unnamedRun.out, "sample rate: 8000 Hz")) << unnamedRun.out;

    // A named pipe, as a shell's process substitution gives. Its writer holds none of the shell's output open
    // and gives up after a while, so that a program that never reads the pipe fails the test and ends it.
    const std::string pipe = dir.file("pipe");
    const std::string writer = "cat " + clitest::Quote(in) + " > " + clitest::Quote(pipe);
    int status = -1;
    const std::string described =
        clitest::Shell("mkfifo " + clitest::Quote(pipe) + " && (timeout 20 sh -c " + clitest::Quote(writer) +
                           " >/dev/null 2>&1 &) && " + SONVEY_CLI + " info " + clitest::Quote(pipe),
                       &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(Contains(described, "file:        " + pipe + "\n") && Contains(described, "frames:      32000"))
        << described;
    // Standard input that holds what its first bytes promise no more than that.
    const std::string junk = clitest::Shell(
        "printf 'OggS junk' | " + std::string(SONVEY_CLI) + " save - " + clitest::Quote(dir.file("o.wav")) + " 2>&1",
        &status);
    EXPECT_NE(status, 0);
    EXPECT_TRUE(Contains(junk, "cannot open standard input: ")) << junk;
    EXPECT_FALSE(Contains(junk, "sonvey-stdin")) << junk;
}

}  // namespace
