// The program's refusals of a failed library call: the library's reason, not one worked out afterwards.
#include <gtest/gtest.h>

#include <string>

#include "CliRun.h"
#include "support/MediaTools.h"
#include "support/TestFiles.h"

namespace {

using clitest::Sonvey;
using testsupport::ScratchDir;

// An AAC file whose middle third is noise: it opens, and its decode stops where the noise begins.
std::string DamagedAac(const ScratchDir& dir) {
    const std::string good = dir.file("good.aac");
    EXPECT_TRUE(
        testsupport::Ffmpeg(testsupport::ToneInput(3, 44100, 2) + " -c:a aac " + testsupport::ShellQuote(good)));
    const std::string damaged = dir.file("damaged.aac");
    testsupport::WriteBytes(damaged, testsupport::WithNoisyMiddle(testsupport::ReadBytes(good)));
    return damaged;
}

TEST(CliLibraryReason, AFailedDecodeSaysWhyInTheLibrarysWords) {
    ScratchDir dir;
    const std::string damaged = DamagedAac(dir);
    const clitest::Run run = Sonvey({"decode", damaged, "-q"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("cannot decode " + damaged + " into "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(": the input's audio could not be decoded to its end"), std::string::npos) << run.err;
}

}  // namespace
