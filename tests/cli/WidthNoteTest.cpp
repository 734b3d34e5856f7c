// What convert says of a FLAC source wider than the 16-bit WAV output of the platform's converter, run as
// a user runs it: the note names the source's width and the output's, and holds true (sox reads the output
// back); a 16-bit source, another output format and -q say nothing; a batch over a folder notes each wider
// file it walks.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "CliRun.h"
#include "support/TestFiles.h"

using namespace clitest;
using testsupport::ScratchDir;

namespace {

TEST(WidthNote, AWiderFlacSourceIsSaidToBeWrittenAs16Bit) {
    ScratchDir dir;
    for (const int bits : {16, 24}) {
        int status = -1;
        Shell("sox -n -b " + std::to_string(bits) + " -r 48000 -c 2 " +
                  Quote(dir.file(std::to_string(bits) + ".flac")) + " synth 1 sine 1000 vol 0.5",
              &status);
        ASSERT_EQ(status, 0);
    }
    const struct {
        const char* in;
        const char* out;
        std::vector<std::string> options;
        bool noted;
    } cases[] = {
        {"24.flac", "24.wav", {}, true},
        {"16.flac", "16.wav", {}, false},
        {"24.flac", "24.mp3", {}, false},
        {"24.flac", "quiet.wav", {"-q"}, false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"convert", "-y", dir.file(c.in), dir.file(c.out)};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const clitest::Run run = Sonvey(args);
        ASSERT_EQ(run.exitCode, 0) << c.in << " -> " << c.out << ": " << run.err;
        const bool noted = run.err.find("written as 16-bit") != std::string::npos;
        EXPECT_EQ(noted, c.noted) << c.in << " -> " << c.out << ": " << run.err;
        if (c.noted) {
            EXPECT_NE(run.err.find("has 24-bit samples"), std::string::npos) << run.err;
        }
        if (std::string(c.out).find(".wav") != std::string::npos) {
            EXPECT_EQ(Shell("soxi -b " + Quote(dir.file(c.out))), "16\n") << c.out;
        }
    }
}

}  // namespace

// A batch over a folder notes each walked file by its own name: the note follows the files the walk found,
// not the folders given.
TEST(WidthNote, ABatchOverAFolderNotesEachWiderFile) {
    ScratchDir dir;
    const std::string lib = dir.file("lib"), out = dir.file("out");
    ASSERT_TRUE(std::filesystem::create_directories(lib + "/sub") && std::filesystem::create_directory(out));
    for (const auto& [name, bits] : {std::pair{"a.flac", 24}, {"b.flac", 16}, {"sub/c.flac", 24}}) {
        int status = -1;
        Shell("sox -n -b " + std::to_string(bits) + " -r 48000 -c 1 " + Quote(lib + "/" + name) +
                  " synth 0.5 sine 1000 vol 0.5",
              &status);
        ASSERT_EQ(status, 0) << name;
    }
    const clitest::Run run = Sonvey({"convert", "-r", lib, "-d", out, "-t", "wav"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* wide : {"a", "sub/c"})
        EXPECT_TRUE(Contains(run.err, lib + "/" + wide +
                                          ".flac has 24-bit samples; the platform's converter gives "
                                          "16-bit ones, so " +
                                          out + "/" + wide + ".wav is written as 16-bit"))
            << run.err;
    EXPECT_FALSE(Contains(run.err, "b.flac has")) << run.err;
    std::size_t notes = 0;
    for (std::size_t at = 0; (at = run.err.find("is written as 16-bit", at)) != std::string::npos; ++at) ++notes;
    EXPECT_EQ(notes, 2u) << run.err;
}
