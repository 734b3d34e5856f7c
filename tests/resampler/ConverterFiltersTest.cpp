// The filters kept from rate changes for the next ones at the same rates: the output is the same as with
// newly designed filters, whether the kept ones are reused after conversions at other rates, designed anew
// after others took their place, or shared by conversions on several threads at once.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "Noise.h"
#include "ResamplerFiles.h"
#include "resampler/ConverterFilters.h"
#include "resampler/WaveResampler.h"
#include "support/TestFiles.h"

using namespace resamplertest;
using testsupport::ReadBytes;
using testsupport::ScratchDir;
using testsupport::WriteBytes;

namespace {

// Converts `in` to `rate` into a new file of `name` and returns its bytes (empty when the conversion failed).
Bytes Converted(const ScratchDir& dir, const std::string& in, int rate, const std::string& name) {
    const std::string out = dir.file(name);
    if (CWaveResampler().ResampleFile(CString(in), CString(out), rate, 2, 2) != 1) return {};
    return ReadBytes(out);
}

// The same in a new process, which has no filters kept: the bytes of newly designed filters.
Bytes ConvertedInAChild(const ScratchDir& dir, const std::string& in, int rate, const std::string& name) {
    const pid_t pid = fork();
    if (pid == 0) _exit(CWaveResampler().ResampleFile(CString(in), CString(dir.file(name)), rate, 2, 2) == 1 ? 0 : 1);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return ReadBytes(dir.file(name));
}

struct Direction {
    const char* name;
    int inRate, outRate;
    int otherInRates[resampler::kKeptFilterSets];  // conversions in between at other rates
};

class ConverterFilters : public testing::TestWithParam<Direction> {};

TEST_P(ConverterFilters, ReusedAndNewFiltersGiveTheSameBytes) {
    const Direction d = GetParam();
    ScratchDir dir;
    const std::string in = dir.file("in.wav");
    WriteBytes(in, PcmWav(d.inRate, 2, 16, Noise(2 * 3000, 7)));
    const Bytes fresh = ConvertedInAChild(dir, in, d.outRate, "fresh.wav");
    ASSERT_FALSE(fresh.empty());
    std::vector<std::string> others;
    std::vector<Bytes> othersFresh;
    for (int rate : d.otherInRates) {
        others.push_back(dir.file("other" + std::to_string(rate) + ".wav"));
        WriteBytes(others.back(), PcmWav(rate, 2, 16, Noise(2 * 1000, static_cast<unsigned>(rate))));
        othersFresh.push_back(
            ConvertedInAChild(dir, others.back(), d.outRate, "fresh" + std::to_string(rate) + ".wav"));
        ASSERT_FALSE(othersFresh.back().empty());
    }

    // New filters, the kept ones, the kept ones again after a conversion at other rates, and new ones once
    // conversions at as many other rates as sets are kept took their place.
    EXPECT_EQ(Converted(dir, in, d.outRate, "first.wav"), fresh);
    EXPECT_EQ(Converted(dir, in, d.outRate, "kept.wav"), fresh);
    EXPECT_EQ(Converted(dir, others[0], d.outRate, "between.wav"), othersFresh[0]);
    EXPECT_EQ(Converted(dir, in, d.outRate, "kept-after-other.wav"), fresh);
    for (std::size_t i = 0; i < others.size(); ++i)
        EXPECT_EQ(Converted(dir, others[i], d.outRate, "other" + std::to_string(i) + ".wav"), othersFresh[i]);
    EXPECT_EQ(Converted(dir, in, d.outRate, "new.wav"), fresh);

    // Four conversions at once share the kept filters.
    std::vector<Bytes> together(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < together.size(); ++i)
        threads.emplace_back(
            [&, i] { together[i] = Converted(dir, in, d.outRate, "together" + std::to_string(i) + ".wav"); });
    for (auto& t : threads) t.join();
    for (const Bytes& b : together) EXPECT_EQ(b, fresh);
}

INSTANTIATE_TEST_SUITE_P(Directions, ConverterFilters,
                         testing::Values(Direction{"Down", 48000, 44100, {96000, 88200}},
                                         Direction{"Up", 22050, 48000, {16000, 11025}}),
                         [](const testing::TestParamInfo<Direction>& info) { return std::string(info.param.name); });

}  // namespace
