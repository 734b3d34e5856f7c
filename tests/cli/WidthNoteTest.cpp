// What convert says of a 24-bit FLAC source, run as a user runs it: a file named .flac goes to the FLAC codec,
// which keeps its 24 bits in WAV and FLAC output (at 44100 Hz too), so nothing is said; FLAC samples under
// another name go to the platform's converter, whose 16-bit output is noted with the source's width and the
// output's, and holds true (sox reads the outputs back); a 16-bit source, another output format and -q say
// nothing; a batch over a folder notes each walked file that is narrowed; save notes what its 16-bit tracks
// narrow.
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

// A FLAC file of a tone per channel at `bits`.
void MakeFlac(const std::string& path, int bits, int channels, double seconds) {
    int status = -1;
    Shell("sox -n -b " + std::to_string(bits) + " -r 48000 -c " + std::to_string(channels) + " -t flac " + Quote(path) +
              " synth " + std::to_string(seconds) + " sine 1000 sine 1500 vol 0.5",
          &status);
    ASSERT_EQ(status, 0) << path;
}

// The samples of a file as sox reads them at `bits`, summed up.
std::string SampleSum(const std::string& path, int bits) {
    return Shell("sox " + Quote(path) + " -b " + std::to_string(bits) + " -t raw - | md5sum");
}

TEST(WidthNote, OnlyAFlacSourceTheConverterNarrowsIsNoted) {
    ScratchDir dir;
    MakeFlac(dir.file("16.flac"), 16, 2, 1.0);
    MakeFlac(dir.file("24.flac"), 24, 2, 1.0);
    // FLAC samples under a name no codec claims: the platform's converter reads them.
    std::filesystem::copy_file(dir.file("24.flac"), dir.file("24.bin"));
    const struct {
        const char* in;
        const char* out;
        std::vector<std::string> options;
        bool noted;
        const char* bits;  // of a WAV or FLAC output
    } cases[] = {
        {"24.flac", "24.wav", {}, false, "24"},
        {"24.flac", "24-out.flac", {}, false, "24"},
        {"24.flac", "44k.wav", {"--rate44k"}, false, "24"},
        {"16.flac", "16.wav", {}, false, "16"},
        {"24.flac", "24.mp3", {}, false, nullptr},
        {"24.bin", "bin.wav", {}, true, "16"},
        {"24.bin", "bin.flac", {}, true, "16"},
        {"24.bin", "quiet.wav", {"-q"}, false, "16"},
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
        if (c.bits) {
            EXPECT_EQ(Shell("soxi -b " + Quote(dir.file(c.out))), std::string(c.bits) + "\n") << c.out;
        }
    }
    // Kept means every sample: the WAV and the FLAC output decode to the source's samples.
    const std::string source = SampleSum(dir.file("24.flac"), 24);
    EXPECT_EQ(SampleSum(dir.file("24.wav"), 24), source);
    EXPECT_EQ(SampleSum(dir.file("24-out.flac"), 24), source);
    EXPECT_EQ(Shell("soxi -r " + Quote(dir.file("44k.wav"))), "44100\n");
}

}  // namespace

// A batch over a folder notes each walked file by its own name: the note follows the files the walk found,
// not the folders given, and only those the converter narrows.
TEST(WidthNote, ABatchOverAFolderNotesEachNarrowedFile) {
    ScratchDir dir;
    const std::string lib = dir.file("lib"), out = dir.file("out");
    ASSERT_TRUE(std::filesystem::create_directories(lib + "/sub") && std::filesystem::create_directory(out));
    for (const auto& [name, bits] : {std::pair{"a.flac", 24}, {"b.flac", 16}, {"sub/c.bin", 24}})
        MakeFlac(lib + "/" + name, bits, 1, 0.5);
    const clitest::Run run = Sonvey({"convert", "-r", lib, "-d", out, "-t", "wav"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Contains(run.err, lib +
                                      "/sub/c.bin has 24-bit samples; the platform's converter gives "
                                      "16-bit ones, so " +
                                      out + "/sub/c.wav is written as 16-bit"))
        << run.err;
    EXPECT_FALSE(Contains(run.err, "a.flac has")) << run.err;
    EXPECT_FALSE(Contains(run.err, "b.flac has")) << run.err;
    std::size_t notes = 0;
    for (std::size_t at = 0; (at = run.err.find("is written as 16-bit", at)) != std::string::npos; ++at) ++notes;
    EXPECT_EQ(notes, 1u) << run.err;
    for (const auto& [name, bits] : {std::pair{"a.wav", "24\n"}, {"b.wav", "16\n"}, {"sub/c.wav", "16\n"}})
        EXPECT_EQ(Shell("soxi -b " + Quote(out + "/" + name)), bits) << name;
}

// save (and a cut, which convert makes as save does) goes through 16-bit tracks, so a 24-bit WAV or FLAC
// source is said to lose its low bits where the output is WAV or FLAC, and the output holds 16 bits.
TEST(WidthNote, SaveSaysItsTracksNarrowAWiderSource) {
    ScratchDir dir;
    MakeFlac(dir.file("24.flac"), 24, 2, 1.0);
    MakeFlac(dir.file("16.flac"), 16, 2, 1.0);
    int status = -1;
    Shell("sox " + Quote(dir.file("24.flac")) + " " + Quote(dir.file("24.wav")), &status);
    ASSERT_EQ(status, 0);
    const struct {
        std::vector<std::string> args;
        const char* out;
        const char* said;  // null: no note
    } cases[] = {
        {{"save", "24.flac"}, "s.wav", "24.flac has 24-bit samples; save writes 16 bits"},
        {{"save", "24.flac"}, "s.flac", "`sonvey convert` of the whole file keeps 24"},
        {{"save", "24.wav"}, "w.flac", "`sonvey convert` of the whole file keeps 24"},
        {{"save", "24.wav"}, "w.wav", "`sonvey resample --bits 24` keeps 24"},
        {{"convert", "24.flac", "--from", "0.2"}, "cut.wav", "24.flac has 24-bit samples; save writes 16 bits"},
        {{"save", "16.flac"}, "n.wav", nullptr},
        {{"save", "24.flac"}, "s.mp3", nullptr},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {c.args[0], "-y", dir.file(c.args[1]), dir.file(c.out)};
        args.insert(args.end(), c.args.begin() + 2, c.args.end());
        const clitest::Run run = Sonvey(args);
        ASSERT_EQ(run.exitCode, 0) << c.args[1] << " -> " << c.out << ": " << run.err;
        if (c.said) {
            EXPECT_TRUE(Contains(run.err, c.said)) << c.out << ": " << run.err;
            EXPECT_EQ(Shell("soxi -b " + Quote(dir.file(c.out))), "16\n") << c.out;
        } else {
            EXPECT_FALSE(Contains(run.err, "save writes 16 bits")) << c.out << ": " << run.err;
        }
    }
}
