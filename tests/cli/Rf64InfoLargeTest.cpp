// info of a WAV file past 4 GiB, written as RF64 by ffmpeg: the container named, the data size and the
// frames in full. One file of 4 GiB and more, made from a sparse one and removed at the end; the program
// carries the CTest label `large`.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "CliRun.h"
#include "support/TestFiles.h"

namespace {

using clitest::Quote;
using clitest::Shell;
using clitest::Sonvey;
using testsupport::ScratchDir;

TEST(CliRf64Large, InfoGivesTheSizesPastFourGiB) {
    // A second more than 4 GiB of 44.1 kHz stereo 16-bit frames.
    constexpr unsigned long long kFrames = (1ull << 32) / 4 + 44100, kBytes = kFrames * 4;
    ScratchDir dir;
    struct statvfs fs {};
    ASSERT_EQ(::statvfs(dir.path().c_str(), &fs), 0);
    if (static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize < kBytes + (2ull << 30))
        GTEST_SKIP() << "the scratch folder's file system has no room for a " << kBytes << "-byte file";
    const std::string raw = dir.file("in.raw"), wav = dir.file("in.wav");
    std::ofstream(raw).close();
    std::filesystem::resize_file(raw, kBytes);  // silence, sparse
    int status = -1;
    Shell("ffmpeg -nostdin -v error -y -f s16le -ar 44100 -ac 2 -i " + Quote(raw) + " -c:a pcm_s16le -rf64 auto " +
              Quote(wav),
          &status);
    ASSERT_EQ(status, 0);
    std::filesystem::remove(raw);

    const auto text = Sonvey({"info", wav});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_NE(text.out.find("container:   RF64\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("frames:      " + std::to_string(kFrames) + "\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("data size:   " + std::to_string(kBytes) + " bytes\n"), std::string::npos) << text.out;
    const auto json = Sonvey({"info", "--json", wav});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_NE(json.out.find("\"data_size\": " + std::to_string(kBytes) + ","), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"container\": \"RF64\""), std::string::npos) << json.out;
}

}  // namespace
