// The program's decode and save commands, run as a user would, against files checked by an independent reader.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "support/RunProgram.h"
#include "support/TestFiles.h"

namespace {

using testsupport::ProgramRun;
using testsupport::ReadBytes;
using testsupport::ScratchDir;
using testsupport::SineTone;
using testsupport::WriteTestWav;

// Runs the program with the given arguments; standard output is captured, standard error discarded.
ProgramRun Sonvey(const std::vector<std::string>& args) {
    return testsupport::RunProgram(SONVEY_CLI, args, testsupport::ErrorOutput::Discard);
}

TEST(CliRoundTrip, DecodeListsTracksAndSaveCutsARange) {
    ScratchDir dir;
    std::filesystem::create_directory(dir.path() / "temp dir");
    const std::string in = dir.file("tone ü.wav");
    const int rate = 8000;
    const auto samples = SineTone(rate, 2, rate * 25, 440, 0.5);
    WriteTestWav(in, rate, 2, 16, samples);

    const ProgramRun decode = Sonvey({"decode", in, "--temp", dir.file("temp dir")});
    ASSERT_EQ(decode.exitCode, 0) << decode.output;
    EXPECT_NE(decode.output.find("tracks:      3, 25.000 s, 200000 frames"), std::string::npos) << decode.output;
    for (const char* name : {"wav00.tmp", "wav01.tmp", "wav02.tmp"})
        EXPECT_NE(decode.output.find(dir.file("temp dir/") + name), std::string::npos) << name;
    EXPECT_NE(decode.output.find("80000            0    8000         2"), std::string::npos) << decode.output;

    // The cut 2.5 s .. 13 s, saved from a fresh decode in a folder the command makes and removes itself.
    const std::string out = dir.file("cut é.wav");
    const ProgramRun save = Sonvey({"save", in, out, "--from", "2.5", "--to", "13"});
    ASSERT_EQ(save.exitCode, 0) << save.output;
    const auto bytes = ReadBytes(out);
    const std::size_t frames = rate * 13 - rate * 5 / 2;
    ASSERT_EQ(bytes.size(), 44 + frames * 4);
    std::vector<std::int16_t> got(frames * 2);
    std::memcpy(got.data(), bytes.data() + 44, got.size() * 2);
    const std::vector<std::int16_t> want(samples.begin() + rate * 5 / 2 * 2, samples.begin() + rate * 13 * 2);
    EXPECT_EQ(got, want);

    // Failures keep the existing output and say so by the exit code.
    // A cut saved at another rate keeps the cut: half the frames at half the rate.
    const std::string half = dir.file("half.wav");
    ASSERT_EQ(Sonvey({"save", in, half, "--from", "2.5", "--to", "13", "--rate", std::to_string(rate / 2)}).exitCode,
              0);
    const auto halfBytes = ReadBytes(half);
    EXPECT_NEAR(static_cast<double>(halfBytes.size() - 44) / 4, frames / 2.0, 4.0);

    EXPECT_EQ(Sonvey({"save", in, out, "-y", "--from", "26", "--to", "30"}).exitCode, 1);
    EXPECT_EQ(Sonvey({"save", in, out, "-y", "--temp", dir.file("missing")}).exitCode, 1);
    EXPECT_EQ(Sonvey({"save", in, dir.file("out.wv")}).exitCode, 2);
    EXPECT_EQ(Sonvey({"save", in, out, "--from", "3", "--to", "2"}).exitCode, 2);
    EXPECT_EQ(ReadBytes(out), bytes);
}

}  // namespace
