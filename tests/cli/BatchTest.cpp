// Batches: convert IN... -d DIR --to FORMAT -j N converts every file it can, each checked by ffprobe, reports
// one line per file, and exits 1 when any failed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "CliRun.h"
#include "support/TestFiles.h"

namespace {

using clitest::Quote;
using testsupport::ScratchDir;

// Five good inputs come before the two bad ones, and -j 3 gives fewer jobs than the seven inputs.
// The run must still convert all five, report both failures by path and end with exit code 1.
TEST(CliBatch, FailingFilesDoNotStopTheOthers) {
    ScratchDir dir;
    std::filesystem::create_directories(dir.path() / "out");
    std::vector<std::string> args = {"convert"};
    // Each file has a rate of its own, so the sample_rate check below also shows that an output
    // came from its own input and not from a neighbour in the batch.
    const int rates[] = {8000, 22050, 44100, 48000, 11025};
    for (int i = 0; i < 5; ++i) {
        const std::string path = dir.file("tone " + std::to_string(i) + ".wav");
        // rates[i] * 2 frames last two seconds at any rate, for example 16000 frames at 8000 Hz,
        // so one expected duration serves all five files.
        testsupport::WriteTestWav(path, rates[i], 2, 16, testsupport::SineTone(rates[i], 2, rates[i] * 2, 440, 0.4));
        args.push_back(path);
    }
    testsupport::WriteBytes(dir.file("broken.mp3"), std::vector<std::uint8_t>(4096, 0x11));
    args.push_back(dir.file("broken.mp3"));
    args.push_back(dir.file("missing.wav"));
    for (const char* a : {"-d", "", "--to", "mp3", "-j", "3"}) args.push_back(a);
    // The six options just added end the list, so size() - 5 is the empty string after "-d": with
    // 14 arguments that is index 9.
    args[args.size() - 5] = (dir.path() / "out").string();

    const auto run = clitest::Sonvey(args);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.out.find("converted 5 of 7 files (2 failed)"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("cannot convert " + dir.file("broken.mp3")), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("no such file: " + dir.file("missing.wav")), std::string::npos) << run.err;
    for (int i = 0; i < 5; ++i) {
        const std::string out = (dir.path() / "out" / ("tone " + std::to_string(i) + ".mp3")).string();
        EXPECT_NE(run.out.find("-> " + out), std::string::npos) << run.out;
        const std::string probe = clitest::Shell(
            "ffprobe -v error -show_entries stream=codec_name,sample_rate:format="
            "duration -of default=nw=1 " +
            Quote(out));
        EXPECT_NE(probe.find("codec_name=mp3"), std::string::npos) << probe;
        EXPECT_NE(probe.find("sample_rate=" + std::to_string(rates[i])), std::string::npos) << probe;
        const auto at = probe.find("duration=");
        ASSERT_NE(at, std::string::npos) << probe;
        // "duration=" is 9 characters long, and stod stops at the line's end. The quarter second
        // of tolerance leaves room for the padding MP3 encoding adds.
        EXPECT_NEAR(std::stod(probe.substr(at + 9)), 2.0, 0.25) << probe;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "out" / "broken.mp3"));
}

}  // namespace
