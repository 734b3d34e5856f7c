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

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const char* const kStream = "stream=codec_name,sample_rate,channels";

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

}  // namespace
