// Ranges of one file copied onto another: by the kernel between regular files, through a buffer onto a
// pipe, short where the source ends, failed where the target takes no more.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/win32/Descriptors.h"
#include "support/TestFiles.h"

namespace {

using testsupport::ReadBytes;
using testsupport::ScratchDir;
using testsupport::WriteBytes;

std::vector<std::uint8_t> Pattern(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return v;
}

TEST(CopyRange, CopiesTheRangeAtTheTargetsOffsetAndLeavesTheSourcesAlone) {
    ScratchDir dir;
    const auto source = Pattern(300000);
    WriteBytes(dir.file("in"), source);
    const int in = open(dir.file("in").c_str(), O_RDONLY);
    const int out = open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    ASSERT_EQ(write(out, "head", 4), 4);
    bool failed = true;
    EXPECT_EQ(win32::CopyRange(in, 1000, out, 200000, &failed), 200000u);
    EXPECT_FALSE(failed);
    // A second range follows the first; asking past the source's end gives what there is.
    EXPECT_EQ(win32::CopyRange(in, 250000, out, 90000, &failed), 50000u);
    EXPECT_FALSE(failed);
    EXPECT_EQ(lseek(in, 0, SEEK_CUR), 0);
    close(in);
    close(out);
    std::vector<std::uint8_t> want = {'h', 'e', 'a', 'd'};
    want.insert(want.end(), source.begin() + 1000, source.begin() + 201000);
    want.insert(want.end(), source.begin() + 250000, source.end());
    EXPECT_EQ(ReadBytes(dir.file("out")), want);
}

TEST(CopyRange, APipeTargetGetsTheBytesThroughABuffer) {
    ScratchDir dir;
    const auto source = Pattern(40000);
    WriteBytes(dir.file("in"), source);
    const int in = open(dir.file("in").c_str(), O_RDONLY);
    ASSERT_GE(in, 0);
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    ASSERT_GE(fcntl(pipe[1], F_SETPIPE_SZ, 1 << 16), 1 << 16);  // room for all of it: nothing reads meanwhile
    bool failed = true;
    EXPECT_EQ(win32::CopyRange(in, 5, pipe[1], 30000, &failed), 30000u);
    EXPECT_FALSE(failed);
    close(pipe[1]);
    std::vector<std::uint8_t> got(40000);
    std::size_t n = 0;
    for (ssize_t r; (r = read(pipe[0], got.data() + n, got.size() - n)) > 0;) n += static_cast<std::size_t>(r);
    got.resize(n);
    close(pipe[0]);
    close(in);
    EXPECT_EQ(got, std::vector<std::uint8_t>(source.begin() + 5, source.begin() + 30005));
}

TEST(CopyRange, ATargetThatTakesNoMoreFailsTheCopy) {
    ScratchDir dir;
    WriteBytes(dir.file("in"), Pattern(10000));
    const int in = open(dir.file("in").c_str(), O_RDONLY);
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(in, 0);
    ASSERT_GE(full, 0);
    bool failed = false;
    EXPECT_EQ(win32::CopyRange(in, 0, full, 10000, &failed), 0u);
    EXPECT_TRUE(failed);
    close(full);
    close(in);
}

}  // namespace
