// A library built with SONVEY_TRACE: a facade call that fails says why on standard error, at the codec's exit.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "facade/AudioImport.h"
#include "support/TestFiles.h"

namespace {

using testsupport::ScratchDir;

TEST(TracedLibrary, OpeningAMissingFileTracesTheCodecsExit) {
    ScratchDir dir;
    CAudioImport facade;
    CSoundFileInfo info;
    testing::internal::CaptureStderr();
    const int opened = facade.OpenFile(CString(dir.file("missing.wav")), &info);
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_EQ(opened, 0);
    const std::regex expected("sonvey: codecs/wav/ImportWave\\.cpp:[1-9][0-9]*: 0: libsndfile did not open the file\n");
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

}  // namespace
