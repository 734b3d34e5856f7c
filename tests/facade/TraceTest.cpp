// A library built with SONVEY_TRACE: a facade call that fails says why on standard error, at the exit that gave up.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "facade/AudioImport.h"
#include "support/TestFiles.h"

namespace {

using testsupport::ScratchDir;

// True when text is pattern with each '#' a line number (a comparison of our own: std::regex draws false
// warnings from GCC 12 in sanitizer builds).
bool MatchesTrace(const std::string& text, const std::string& pattern) {
    std::size_t t = 0;
    for (const char p : pattern) {
        if (p != '#') {
            if (t >= text.size() || text[t] != p) return false;
            ++t;
            continue;
        }
        if (t >= text.size() || text[t] < '1' || text[t] > '9') return false;
        while (t < text.size() && text[t] >= '0' && text[t] <= '9') ++t;
    }
    return t == text.size();
}

// The codec's exit, for a file it cannot read; the facade's own, for a name at which nothing stands.
TEST(TracedLibrary, AFailedOpenTracesTheExitThatGaveUp) {
    ScratchDir dir;
    testsupport::WriteBytes(dir.file("text.wav"), std::vector<std::uint8_t>(100, 'a'));
    // '#' stands for a line number: one or more digits, the first not 0.
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"text.wav", "sonvey: codecs/wav/ImportWave.cpp:#: 0: libsndfile did not open the file\n"},
        {"missing.wav",
         "sonvey: facade/AudioImport.cpp:#: 0: no such file\n"
         "sonvey: facade/AudioImport.cpp:#: 0: the file cannot be opened\n"},
    };
    for (const auto& c : cases) {
        CAudioImport facade;
        CSoundFileInfo info;
        testing::internal::CaptureStderr();
        const int opened = facade.OpenFile(CString(dir.file(c.name)), &info);
        const std::string text = testing::internal::GetCapturedStderr();
        EXPECT_EQ(opened, 0) << c.name;
        EXPECT_TRUE(MatchesTrace(text, c.expected)) << c.name << ": " << text;
    }
}

}  // namespace
