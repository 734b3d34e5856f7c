// A library built with SONVEY_TRACE: a facade call that fails says why on standard error, at the exit that gave up.
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "facade/AudioImport.h"
#include "support/TestFiles.h"

namespace {

using testsupport::ScratchDir;

// The codec's exit, for a file it cannot read; the facade's own, for a name at which nothing stands.
TEST(TracedLibrary, AFailedOpenTracesTheExitThatGaveUp) {
    ScratchDir dir;
    testsupport::WriteBytes(dir.file("text.wav"), std::vector<std::uint8_t>(100, 'a'));
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"text.wav", "sonvey: codecs/wav/ImportWave\\.cpp:[1-9][0-9]*: 0: libsndfile did not open the file\n"},
        {"missing.wav",
         "sonvey: facade/AudioImport\\.cpp:[1-9][0-9]*: 0: no such file\n"
         "sonvey: facade/AudioImport\\.cpp:[1-9][0-9]*: 0: the file cannot be opened\n"},
    };
    for (const auto& c : cases) {
        CAudioImport facade;
        CSoundFileInfo info;
        testing::internal::CaptureStderr();
        const int opened = facade.OpenFile(CString(dir.file(c.name)), &info);
        const std::string text = testing::internal::GetCapturedStderr();
        EXPECT_EQ(opened, 0) << c.name;
        EXPECT_TRUE(std::regex_match(text, std::regex(c.expected))) << c.name << ": " << text;
    }
}

}  // namespace
