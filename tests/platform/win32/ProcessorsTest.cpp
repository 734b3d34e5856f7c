// The processors a process may run on: its affinity mask, and the CPU quotas of its control groups read
// from small folder trees made here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/Processors.h"
#include "support/Affinity.h"
#include "support/TestFiles.h"

namespace {

using testsupport::ScratchDir;

TEST(Processors, CountTheAffinityMaskNotTheMachine) {
    ASSERT_GE(testsupport::MaskCpus(), 2) << "the test machine has at least two cores";
    for (int count : {1, 2}) {
        unsigned counted = 0;
        testsupport::OnFirstCpus(count, [&] { counted = win32::ProcessorsAvailable(); });
        EXPECT_EQ(counted, static_cast<unsigned>(count));
    }
}

void Put(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

struct QuotaCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // path under the root, content
    std::string membership;                                  // /proc/self/cgroup
    unsigned expected;
};

void PrintTo(const QuotaCase& c, std::ostream* os) { *os << c.name; }

class Quota : public ::testing::TestWithParam<QuotaCase> {};

TEST_P(Quota, IsTheTightestBoundRoundedUp) {
    const QuotaCase& c = GetParam();
    ScratchDir dir;
    for (const auto& [path, text] : c.files) Put(dir.path() / path, text);
    EXPECT_EQ(win32::QuotaProcessors(dir.path().string(), c.membership), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Groups, Quota,
    ::testing::Values(
        QuotaCase{"NoGroups", {}, "", 0},
        QuotaCase{"Version2Unbounded", {{"cpu.max", "max 100000\n"}, {"app/cpu.max", "max 100000\n"}}, "0::/app\n", 0},
        QuotaCase{"Version2OneAndAHalf", {{"app/cpu.max", "150000 100000\n"}}, "0::/app\n", 2},
        // A parent's bound holds for its children, whatever they say.
        QuotaCase{
            "Version2Parent", {{"a/cpu.max", "100000 100000\n"}, {"a/b/cpu.max", "400000 100000\n"}}, "0::/a/b\n", 1},
        QuotaCase{"Version1OwnGroup",
                  {{"cpu,cpuacct/job/cpu.cfs_quota_us", "250000\n"}, {"cpu,cpuacct/job/cpu.cfs_period_us", "100000\n"}},
                  "5:memory:/job\n3:cpu,cpuacct:/job\n",
                  3},
        QuotaCase{"Version1Unbounded",
                  {{"cpu/cpu.cfs_quota_us", "-1\n"}, {"cpu/cpu.cfs_period_us", "100000\n"}},
                  "1:cpu:/\n",
                  0},
        // In a container the group's own folder is the mount's root.
        QuotaCase{"Version1ContainerRoot",
                  {{"cpu/cpu.cfs_quota_us", "50000\n"}, {"cpu/cpu.cfs_period_us", "100000\n"}},
                  "1:cpu:/docker/1234\n",
                  1},
        // Other controllers' quotas are not CPU time.
        QuotaCase{"Version1OtherController",
                  {{"cpuacct/cpu.cfs_quota_us", "50000\n"}, {"cpuacct/cpu.cfs_period_us", "100000\n"}},
                  "2:cpuacct:/\n",
                  0}));

}  // namespace
