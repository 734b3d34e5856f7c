// The program on file names whose bytes are not UTF-8: it reads and writes them, and its messages print the
// name's bytes as they are.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/MediaTools.h"
#include "support/TestFiles.h"
#include "tests/cli/CliRun.h"

namespace {

using clitest::Sonvey;
using testsupport::ScratchDir;

// Each test runs the program in a scratch directory on a name holding byte 0xE9 or 0xFF where
// UTF-8 allows neither. The first describes a one-second tone, saves it to a second such name and
// decodes that copy for comparison; the second names a file never written.
TEST(CliFileNames, InfoAndSaveTakeNamesThatAreNotUtf8) {
    ScratchDir dir;
    const std::string input = dir.file("caf\xE9.wav"), output = dir.file("out\xFF.wav");
    testsupport::WriteTestWav(input, 8000, 1, 16, testsupport::SineTone(8000, 1, 8000, 440, 0.3));

    const auto info = Sonvey({"info", input});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("caf\xE9.wav\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("WAV"), std::string::npos) << info.out;

    const auto save = Sonvey({"save", input, output});
    ASSERT_EQ(save.exitCode, 0) << save.err;
    const std::string check = dir.file("check.wav");
    ASSERT_TRUE(testsupport::DecodeToWav(output, check)) << "ffmpeg reads the output under its own bytes";
    // Whole files are compared, headers included, so the save and the decode must both keep the
    // 16-bit samples exactly.
    EXPECT_EQ(testsupport::ReadBytes(check), testsupport::ReadBytes(input));
}

TEST(CliFileNames, RefusalsPrintTheNamesBytes) {
    ScratchDir dir;
    const std::string missing = dir.file("nope\xE9.wav");
    const auto run = Sonvey({"info", missing});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    // The newline right after the path shows that nothing follows the name.
    EXPECT_NE(run.err.find("no such file: " + missing + "\n"), std::string::npos) << run.err;
}

}  // namespace
