// sonvey resample's dither, run as a user runs it: a -85 dBFS tone reduced from 24 to 16 bits comes out as
// clean as sox's dithered reduction of the same file, --no-dither rounds without it, --dither shaped moves
// the noise out of the low band; the outputs are read back by sox.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "CliRun.h"
#include "support/TestFiles.h"
#include "tests/resampler/DftBins.h"

using namespace clitest;
using resamplertest::SpectrumDb;
using resamplertest::StrongestBin;
using testsupport::ScratchDir;

namespace {

constexpr int kRate = 44100, kN = 32768;
// The tone sits on an odd bin of the analysis, near 1 kHz.
constexpr int kBin = 743;

class ResampleDither : public ::testing::Test {
protected:
    void SetUp() override {
        const double hz = static_cast<double>(kBin) * kRate / kN;
        int status = -1;
        Shell("sox -n -b 24 -r 44100 -c 1 " + Quote(dir.file("in.wav")) + " synth 3 sine " + std::to_string(hz) +
                  " vol -85dB",
              &status);
        ASSERT_EQ(status, 0);
    }
    // The spectrum of kN frames of `wav` after its first second, its samples read by sox.
    std::vector<double> Spectrum(const std::string& wav) {
        int status = -1;
        Shell("sox " + Quote(wav) + " -t s32 " + Quote(dir.file("samples.raw")), &status);
        EXPECT_EQ(status, 0);
        const std::string raw = ReadAll(dir.file("samples.raw"));
        EXPECT_GE(raw.size(), static_cast<std::size_t>(kRate + kN) * 4);
        std::vector<double> x(kN);
        for (int i = 0; i < kN && static_cast<std::size_t>(kRate + i + 1) * 4 <= raw.size(); ++i) {
            std::int32_t s;
            std::memcpy(&s, raw.data() + static_cast<std::size_t>(kRate + i) * 4, 4);
            x[static_cast<std::size_t>(i)] = s / 2147483648.0;
        }
        return SpectrumDb(x);
    }
    // The spectrum of `sonvey resample in.wav -r 44100 -b 16` with the extra options.
    std::vector<double> Resampled(const std::vector<std::string>& options) {
        std::vector<std::string> args = {"resample", "-q", "-y", dir.file("in.wav"), dir.file("out.wav"), "-r",
                                         "44100",    "-b", "16"};
        args.insert(args.end(), options.begin(), options.end());
        const clitest::Run run = Sonvey(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return Spectrum(dir.file("out.wav"));
    }
    ScratchDir dir;
};

TEST_F(ResampleDither, ReducesWidthAsCleanlyAsSoxDoesAndOnlyWithoutDitherLeavesHarmonics) {
    int status = -1;
    Shell("sox " + Quote(dir.file("in.wav")) + " -b 16 " + Quote(dir.file("sox.wav")), &status);
    ASSERT_EQ(status, 0);
    const double sox = StrongestBin(Spectrum(dir.file("sox.wav")), 1, kN / 2, kBin, 16).db;
    ASSERT_LT(sox, -118.0);

    const std::vector<double> dithered = Resampled({});
    EXPECT_NEAR(dithered[kBin], -85.0, 1.0);
    const double ours = StrongestBin(dithered, 1, kN / 2, kBin, 16).db;
    EXPECT_LT(ours, sox + 3.0) << "sox's worst spur " << sox << " dBFS";

    const double plain = StrongestBin(Resampled({"--no-dither"}), 1, kN / 2, kBin, 16).db;
    EXPECT_GT(plain, -112.0);
}

TEST_F(ResampleDither, ShapedDitherLowersTheFloorOfTheLowBand) {
    const double tpdf = StrongestBin(Resampled({"--dither", "tpdf"}), 1, kN / 8, kBin, 16).db;
    const std::vector<double> shaped = Resampled({"--dither=shaped"});
    EXPECT_NEAR(shaped[kBin], -85.0, 1.0);
    EXPECT_LT(StrongestBin(shaped, 1, kN / 8, kBin, 16).db, tpdf - 8.0);
}

TEST_F(ResampleDither, RefusesAnUnknownKindAndContradictoryOptions) {
    const clitest::Run unknown =
        Sonvey({"resample", "-y", dir.file("in.wav"), dir.file("out.wav"), "-r", "44100", "--dither", "rectangular"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.err.find("--dither is tpdf or shaped"), std::string::npos) << unknown.err;
    const clitest::Run both = Sonvey({"resample", "-y", dir.file("in.wav"), dir.file("out.wav"), "-r", "44100",
                                      "--dither", "shaped", "--no-dither"});
    EXPECT_EQ(both.exitCode, 2);
    EXPECT_NE(both.err.find("contradict"), std::string::npos) << both.err;
}

}  // namespace
