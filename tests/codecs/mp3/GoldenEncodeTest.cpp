// Golden checks of the MP3 encode through the facade: the bytes of a save at a fixed bit rate, from the
// tracks of a generated WAV file.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <string>

#include "support/GoldenChecks.h"
#include "support/TestFiles.h"
#include "tests/codecs/mp3/Mp3TestSupport.h"
#include "tests/codecs/wav/WavTestHelpers.h"

namespace {

using testsupport::FileChecksum;
using testsupport::ScratchDir;

// LAME's output is the same on every run of one version of the library, and changes with the version: these
// are the checksums of libmp3lame 3.100 as Debian 12 ships it (libmp3lame0 3.100-6). After an update of the
// library, or a deliberate change of what the codec hands it, run
//   ctest --test-dir build/dev -R GoldenEncode --output-on-failure
// and apply the sed command each failure prints.
struct Case {
    const char* what;
    WORD channels;
    DWORD kbps;
    std::uint64_t pinned;  // of the whole output file
};

constexpr Case kCases[] = {
    {"stereo at 128 kbps", 2, 128, 0x84da07110e30bdc6},
    {"mono at 64 kbps", 1, 64, 0x42650c30a2c87278},
    {"stereo at 320 kbps", 2, 320, 0x8fca1d1d15d98892},
};

// The version of the LAME library the encoder library has loaded, for the failure message.
std::string LameVersion() {
    void* lame = dlopen("libmp3lame.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (!lame) return "not loaded";
    const auto version = reinterpret_cast<const char* (*)()>(dlsym(lame, "get_lame_version"));
    std::string text = version ? version() : "unknown";
    dlclose(lame);
    return text;
}

TEST(GoldenEncode, FixedBitRateSavesWriteTheirPinnedBytes) {
    ScratchDir dir, temp;
    // Three seconds at 44100 Hz stereo.
    testsupport::WriteTestWavAtWidth(dir.file("in.wav"), 44100, 2, 16, testsupport::GoldenSignal(132300, 2, 16, 11));
    wavtest::Session s;
    ASSERT_TRUE(s.Open(dir.file("in.wav"), temp.path().string()));
    for (const Case& c : kCases) {
        const std::string out = dir.file(std::string(c.what) + ".mp3");
        CSoundFileInfo target = s.info;
        target.dwAudioFormat = AF_MP3;
        target.strFilePath = CString(out);
        target.wChannels = c.channels;
        target.wfx.nChannels = c.channels;
        target.dwBitRate = c.kbps;
        ASSERT_EQ(s.facade.SaveFile(&s.info, &target, nullptr), 1) << c.what;
        EXPECT_GOLDEN(FileChecksum(out), c.pinned, std::string(c.what) + " (LAME " + LameVersion() + ")");
    }
}

}  // namespace
