// The program's refusal of files with more channels than the rate converter takes, run as a user would.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "resampler/WaveResampler.h"
#include "support/RunProgram.h"
#include "support/TestFiles.h"
#include "tests/resampler/ResamplerFiles.h"

using testsupport::ProgramRun;
using testsupport::ScratchDir;
using testsupport::WriteBytes;

namespace {

// Standard error is captured as well, because the tests look for the refusal's wording in
// `output`.
ProgramRun Sonvey(const std::vector<std::string>& args) {
    return testsupport::RunProgram(SONVEY_CLI, args, testsupport::ErrorOutput::Capture);
}

// A 16-bit file of a few frames of silence.
std::string ManyChannels(const ScratchDir& dir, int channels) {
    // The channel count names the file, so inputs of different counts can share one folder.
    const std::string path = dir.file(std::to_string(channels) + ".wav");
    // Seven frames need 7 * channels samples: 100 channels make 700 zeros.
    WriteBytes(path, resamplertest::PcmWav(44100, channels, 16, std::vector<double>(7 * channels, 0.0)));
    return path;
}

TEST(ChannelLimit, ResampleRefusesOneChannelMoreThanTheConverterTakesAndSaysWhy) {
    ScratchDir dir;
    // Taken from the converter's own constant, so the tested boundary and the expected message
    // move with it.
    const int most = CWaveResampler::kMaxRateChannels;
    const std::string out = dir.file("out.wav");
    const ProgramRun refused = Sonvey({"resample", ManyChannels(dir, most + 1), out, "--rate", "22050"});
    EXPECT_EQ(refused.exitCode, 1) << refused.output;
    EXPECT_NE(refused.output.find("has " + std::to_string(most + 1) + " channels; the converter changes the rate of " +
                                  std::to_string(most) + " channels at most"),
              std::string::npos)
        << refused.output;
    // This has to come before the next run, which writes the same path.
    EXPECT_FALSE(std::filesystem::exists(out));
    // The limit itself converts, and the same rate takes any count.
    const ProgramRun limit = Sonvey({"resample", ManyChannels(dir, most), out, "--rate", "22050"});
    EXPECT_EQ(limit.exitCode, 0) << limit.output;
    // The source is already at 44100 Hz, so no change of rate is asked for and the converter's
    // limit does not apply.
    const ProgramRun same = Sonvey({"resample", ManyChannels(dir, 1024), dir.file("same.wav"), "--rate", "44100"});
    EXPECT_EQ(same.exitCode, 0) << same.output;
}

TEST(ChannelLimit, SaveAtAnotherRateSaysWhyItFailed) {
    ScratchDir dir;
    // The count is fixed here, so the expected refusal depends on kMaxRateChannels staying below
    // 100.
    const ProgramRun run = Sonvey({"save", ManyChannels(dir, 100), dir.file("out.wav"), "--rate", "22050"});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("the rate converter takes " + std::to_string(CWaveResampler::kMaxRateChannels) +
                              " channels at most, the file has 100"),
              std::string::npos)
        << run.output;
}

}  // namespace
