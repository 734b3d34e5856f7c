// The dither of the converter's width reduction: a quiet tone reduced to 16 bits keeps no quantisation
// harmonics, the shaped kind moves the noise out of the low band, the bytes do not depend on the thread
// count, and a conversion that keeps the width is not touched.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "DftBins.h"
#include "ResamplerFiles.h"
#include "ResamplerRuns.h"
#include "resampler/RateConverter.h"
#include "support/TestFiles.h"

using namespace resamplertest;
using testsupport::ReadBytes;
using testsupport::ScratchDir;
using testsupport::WriteBytes;

namespace {

// Leaves the process-wide settings as every other test expects them.
class Dither : public ::testing::Test {
protected:
    void TearDown() override {
        CWaveResampler::SetDither(RESAMPLER_DITHER_NONE);
        resampler::SetConverterThreads(0);
    }
};

struct Rates {
    int in, out;
};

class QuietTone : public Dither, public ::testing::WithParamInterface<Rates> {
protected:
    static constexpr int kN = 32768;
    // A 24-bit tone of -85 dBFS (under two least significant bits of 16-bit output) near 1 kHz, converted to
    // 16 bits with `dither`: the spectrum of kN output frames after the first second.
    std::vector<double> Converted(int dither) {
        const Rates r = GetParam();
        bin = static_cast<int>(std::lround(1000.0 * kN / r.out)) | 1;
        const double hz = static_cast<double>(bin) * r.out / kN, amplitude = std::pow(10.0, -85.0 / 20.0);
        std::vector<double> in(static_cast<std::size_t>(r.in * (2.0 + static_cast<double>(kN) / r.out)));
        for (std::size_t i = 0; i < in.size(); ++i) in[i] = amplitude * std::sin(2 * M_PI * hz * i / r.in);
        WriteBytes(dir.file("in.wav"), PcmWav(r.in, 1, 24, in));
        CWaveResampler::SetDither(dither);
        EXPECT_EQ(Resample(dir.file("in.wav"), dir.file("out.wav"), r.out, 1, 2), 1);
        const Wave w = ReadWave44(dir.file("out.wav"));
        EXPECT_GE(w.samples.size(), static_cast<std::size_t>(r.out + kN));
        std::vector<double> x(kN);
        for (int i = 0; i < kN && static_cast<std::size_t>(r.out + i) < w.samples.size(); ++i)
            x[static_cast<std::size_t>(i)] = w.samples[static_cast<std::size_t>(r.out + i)] / 32767.0;
        return SpectrumDb(x);
    }
    ScratchDir dir;
    int bin = 0;
};

TEST_P(QuietTone, TpdfLeavesNoHarmonicsWhereRoundingAloneLeavesThem) {
    const std::vector<double> plain = Converted(RESAMPLER_DITHER_NONE);
    const std::vector<double> tpdf = Converted(RESAMPLER_DITHER_TPDF);
    // Rounding alone: the error follows the tone, and its harmonics stand 20 dB below it.
    EXPECT_GT(StrongestBin(plain, 1, kN / 2, bin, 16).db, -112.0);
    // Dithered: the tone keeps its level and nothing else stands out of a flat floor.
    EXPECT_NEAR(tpdf[static_cast<std::size_t>(bin)], -85.0, 1.0);
    const SpectrumPeak worst = StrongestBin(tpdf, 1, kN / 2, bin, 16);
    EXPECT_LT(worst.db, -118.0) << "at bin " << worst.bin;
}

TEST_P(QuietTone, ShapedDitherMovesTheNoiseOutOfTheLowBand) {
    const std::vector<double> tpdf = Converted(RESAMPLER_DITHER_TPDF);
    const std::vector<double> shaped = Converted(RESAMPLER_DITHER_SHAPED);
    EXPECT_NEAR(shaped[static_cast<std::size_t>(bin)], -85.0, 1.0);
    // Below an eighth of the rate the shaped floor is far under the plain one; nowhere below a quarter of
    // the rate does a harmonic stand out.
    EXPECT_LT(StrongestBin(shaped, 1, kN / 8, bin, 16).db, StrongestBin(tpdf, 1, kN / 8, bin, 16).db - 8.0);
    EXPECT_LT(StrongestBin(shaped, 1, kN / 4, bin, 16).db, -118.0);
}

// The same rate, up and down: the three paths of the converter.
INSTANTIATE_TEST_SUITE_P(Paths, QuietTone,
                         ::testing::Values(Rates{44100, 44100}, Rates{44100, 48000}, Rates{48000, 44100}));

struct Layout {
    int inRate, outRate, channels;
};

class DitherLayout : public Dither, public ::testing::WithParamInterface<Layout> {};

// Each channel's noise comes in its own order whatever the threads share: one thread and three give the
// same bytes, and two channels of the same samples are dithered apart.
TEST_P(DitherLayout, BytesDoNotDependOnTheThreadsAndChannelsGetTheirOwnNoise) {
    const Layout l = GetParam();
    ScratchDir dir;
    std::vector<double> in(static_cast<std::size_t>(l.inRate) * l.channels);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = 0.001 * std::sin(2 * M_PI * 440.0 * static_cast<double>(i / l.channels) / l.inRate);
    WriteBytes(dir.file("in.wav"), PcmWav(l.inRate, l.channels, 24, in));
    for (const int kind : {RESAMPLER_DITHER_TPDF, RESAMPLER_DITHER_SHAPED}) {
        CWaveResampler::SetDither(kind);
        resampler::SetConverterThreads(1);
        ASSERT_EQ(Resample(dir.file("in.wav"), dir.file("one.wav"), l.outRate, l.channels, 2), 1);
        resampler::SetConverterThreads(3);
        ASSERT_EQ(Resample(dir.file("in.wav"), dir.file("three.wav"), l.outRate, l.channels, 2), 1);
        EXPECT_EQ(ReadBytes(dir.file("one.wav")), ReadBytes(dir.file("three.wav"))) << "dither " << kind;
        const Wave w = ReadWave44(dir.file("one.wav"));
        std::size_t apart = 0;
        for (std::size_t i = 0; i + 1 < w.samples.size(); i += static_cast<std::size_t>(l.channels))
            apart += w.samples[i] != w.samples[i + 1];
        EXPECT_GT(apart, w.samples.size() / static_cast<std::size_t>(l.channels) / 4) << "dither " << kind;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, DitherLayout,
                         ::testing::Values(Layout{44100, 44100, 2}, Layout{44100, 48000, 2}, Layout{48000, 44100, 3}));

// Where the output is as wide as the input or wider there is nothing to dither: the bytes are those of
// the plain rounding.
TEST_F(Dither, KeepsOffWhereTheWidthIsNotReduced) {
    struct Case {
        int bits, outBytes, outRate;
    };
    for (const Case c : {Case{16, 2, 44100}, Case{16, 2, 48000}, Case{24, 3, 32000}, Case{8, 2, 44100}}) {
        ScratchDir dir;
        std::vector<double> in(20000);
        for (std::size_t i = 0; i < in.size(); ++i) in[i] = 0.3 * std::sin(0.05 * static_cast<double>(i));
        WriteBytes(dir.file("in.wav"), PcmWav(44100, 1, c.bits, in));
        CWaveResampler::SetDither(RESAMPLER_DITHER_NONE);
        ASSERT_EQ(Resample(dir.file("in.wav"), dir.file("plain.wav"), c.outRate, 1, c.outBytes), 1);
        CWaveResampler::SetDither(RESAMPLER_DITHER_SHAPED);
        ASSERT_EQ(Resample(dir.file("in.wav"), dir.file("asked.wav"), c.outRate, 1, c.outBytes), 1);
        EXPECT_EQ(ReadBytes(dir.file("plain.wav")), ReadBytes(dir.file("asked.wav"))) << c.bits << " bits";
    }
}

}  // namespace
