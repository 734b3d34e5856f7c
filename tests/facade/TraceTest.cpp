// A library built with SONVEY_TRACE: a facade call that fails says why on standard error, at the codec's exit.
#include <gtest/gtest.h>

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
    // "sonvey: codecs/wav/ImportWave.cpp:LINE: 0: libsndfile did not open the file", LINE a positive number.
    const std::string head = "sonvey: codecs/wav/ImportWave.cpp:", tail = ": 0: libsndfile did not open the file\n";
    ASSERT_GT(text.size(), head.size() + tail.size()) << text;
    EXPECT_EQ(text.substr(0, head.size()), head) << text;
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
    const std::string line = text.substr(head.size(), text.size() - head.size() - tail.size());
    EXPECT_FALSE(line.empty()) << text;
    EXPECT_EQ(line.find_first_not_of("0123456789"), std::string::npos) << text;
    EXPECT_NE(line[0], '0') << text;
}

}  // namespace
