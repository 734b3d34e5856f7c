// SIGINT and SIGTERM during every command: the program stops through the library's stop request (or, for
// the converter, ends at once), removes its temporary files and folders, leaves an existing output as it
// was, and exits with 130 or 143.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include "CliRun.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using clitest::HoldsProgramFiles;
using clitest::ReadAll;
using testsupport::ReadBytes;
using testsupport::ScratchDir;

TEST(CliSignals, EveryCommandStopsCleanly) {
    ScratchDir dir;
    const fs::path temp = dir.path() / "tmp", outputs = dir.path() / "out";
    fs::create_directories(temp);
    fs::create_directories(outputs);
    const std::string wav = dir.file("in.wav"), mp3 = dir.file("in.mp3");
    testsupport::WriteTestWav(wav, 44100, 2, 16, testsupport::SineTone(44100, 2, 44100 * 180, 440, 0.5));
    ASSERT_TRUE(clitest::Ffmpeg("sine=frequency=440:sample_rate=44100:duration=180", "-c:a libmp3lame -b:a 128k", mp3));
    std::filesystem::copy_file(wav, dir.file("in2.wav"));
    const auto out = [&](const char* name) { return (outputs / name).string(); };

    const std::vector<std::vector<std::string>> commands = {
        {"save", wav, out("kept.wav"), "-y", "--rate", "22050"},
        {"save", mp3, out("kept.wav"), "-y"},
        {"convert", wav, out("kept.mp3"), "-y"},
        {"convert", mp3, out("kept.wav"), "-y"},
        {"resample", wav, out("kept.wav"), "-y", "--rate", "48000"},
        {"decode", mp3},
        {"plot", wav, out("kept.png"), "-y"},
        {"convert", wav, dir.file("in2.wav"), "-d", outputs.string(), "--to", "mp3", "-j", "2", "-y"},
    };
    for (const auto& files : {"kept.wav", "kept.mp3", "kept.png", "in.mp3"})
        testsupport::WriteBytes(out(files), {'k', 'e', 'e', 'p'});

    for (const auto& command : commands) {
        for (const int signal : {SIGINT, SIGTERM}) {
            const std::string what =
                command[0] + " " + fs::path(command[1]).extension().string() + " signal " + std::to_string(signal);
            clitest::Background run(command, {"TMPDIR=" + temp.string()}, dir.file("errors"));
            // Signal once the work has begun: a temporary or staging folder exists.
            const auto start = std::chrono::steady_clock::now();
            while (run.Running() && !HoldsProgramFiles(temp) && !HoldsProgramFiles(outputs) &&
                   std::chrono::steady_clock::now() - start < std::chrono::seconds(20))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ASSERT_TRUE(run.Running()) << what << ": ended before the signal with " << run.Wait() << ":\n"
                                       << ReadAll(dir.file("errors"));
            run.Signal(signal);
            EXPECT_EQ(run.Wait(), 128 + signal) << what;
            EXPECT_FALSE(HoldsProgramFiles(temp)) << what;
            EXPECT_FALSE(HoldsProgramFiles(outputs)) << what;
            for (const auto& files : {"kept.wav", "kept.mp3", "kept.png", "in.mp3"})
                EXPECT_EQ(ReadBytes(out(files)), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'})) << what << files;
        }
    }
}

// Standard input is copied into a temporary file before the work: an endless one is copied until a signal
// comes, and the copy goes with the program.
TEST(CliSignals, AnEndlessStandardInputStopsAtTheSignal) {
    ScratchDir dir;
    const fs::path temp = dir.path() / "tmp";
    fs::create_directories(temp);
    clitest::Background run({"info", "-"}, {"TMPDIR=" + temp.string()}, dir.file("errors"), "/dev/zero");
    const auto start = std::chrono::steady_clock::now();
    while (run.Running() && !HoldsProgramFiles(temp) &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(20))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(run.Running()) << ReadAll(dir.file("errors"));
    run.Signal(SIGINT);
    // Waited for a while only: a copy that goes on is ended by the test (and its files with the scratch folder).
    const auto asked = std::chrono::steady_clock::now();
    while (run.Running() && std::chrono::steady_clock::now() - asked < std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_FALSE(run.Running()) << "still copying standard input after the signal";
    EXPECT_EQ(run.Wait(), 130);
    EXPECT_FALSE(HoldsProgramFiles(temp));
    EXPECT_NE(ReadAll(dir.file("errors")).find("interrupted while reading standard input"), std::string::npos)
        << ReadAll(dir.file("errors"));
}

}  // namespace
