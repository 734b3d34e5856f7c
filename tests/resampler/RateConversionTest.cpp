// Rate conversion end to end: output length rule, clipping and the quality of converted tones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "DftBins.h"
#include "ResamplerFiles.h"
#include "ResamplerRuns.h"
#include "platform/win32/WorkerThreads.h"
#include "resampler/HalvingStages.h"
#include "resampler/KaiserFilter.h"
#include "resampler/Kernels.h"
#include "resampler/RateConverter.h"
#include "resampler/RealFft.h"
#include "support/Affinity.h"
#include "support/TestFiles.h"

using namespace resamplertest;
using testsupport::ReadBytes;
using testsupport::ScratchDir;
using testsupport::WriteBytes;

namespace {

// The least-squares fit a·sin(ωj) + b·cos(ωj) of samples y[j], j in [from, to).
struct SineFit {
    double a = 0, b = 0;
    double amplitude() const { return std::hypot(a, b); }
    double at(double w, std::size_t j) const { return a * std::sin(w * j) + b * std::cos(w * j); }
};

SineFit FitSine(const std::vector<double>& y, double w, std::size_t from, std::size_t to) {
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    for (std::size_t j = from; j < to; ++j) {
        const double s = std::sin(w * j), c = std::cos(w * j);
        ss += s * s, sc += s * c, cc += c * c, ys += y[j] * s, yc += y[j] * c;
    }
    const double det = ss * cc - sc * sc;
    return {(ys * cc - yc * sc) / det, (yc * ss - ys * sc) / det};
}

std::vector<double> Fractions(const Wave& w) {
    const double scale = w.bits == 8 ? 127.0 : w.bits == 16 ? 32767.0 : 8388607.0;
    std::vector<double> y(w.samples.size());
    for (std::size_t i = 0; i < y.size(); ++i) y[i] = w.samples[i] / scale;
    return y;
}

struct LengthCase {
    int inRate, outRate;
    std::uint32_t frames;
    std::size_t expected;
};

class OutputLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(OutputLength, IsFloorOfTheScaledInputPlusTwo) {
    const auto& c = GetParam();
    ScratchDir dir;
    std::vector<double> samples(2 * static_cast<std::size_t>(c.frames));
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.3 * std::sin(0.01 * static_cast<double>(i));
    WriteBytes(dir.file("in.wav"), PcmWav(c.inRate, 2, 16, samples));
    ASSERT_EQ(Resample(dir.file("in.wav"), dir.file("out.wav"), c.outRate, 2, 2), 1);
    const Wave w = ReadWave44(dir.file("out.wav"));
    EXPECT_EQ(w.rate, c.outRate);
    EXPECT_EQ(w.samples.size(), 2 * c.expected);
    EXPECT_EQ(w.dataSize, 4 * c.expected);
    EXPECT_EQ(w.riffSize, 4 * c.expected + 36);
    if (c.frames == 0) {
        for (auto s : w.samples) EXPECT_EQ(s, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Conversions, OutputLength,
                         ::testing::Values(LengthCase{22050, 44100, 22050, 44102},
                                           LengthCase{48000, 44100, 48000, 44102}, LengthCase{44100, 48000, 10, 12},
                                           LengthCase{48000, 44100, 10, 11}, LengthCase{44100, 8000, 10, 3},
                                           LengthCase{8000, 44100, 1000, 5514}, LengthCase{44100, 22050, 0, 2},
                                           LengthCase{22050, 44100, 0, 2}, LengthCase{44100, 48000, 0, 2},
                                           LengthCase{44100, 48000, 200000, 217689},
                                           LengthCase{96000, 44100, 9600, 4412}, LengthCase{384000, 44100, 38400, 4412},
                                           LengthCase{8000, 96000, 800, 9602}, LengthCase{96000, 8000, 9600, 802},
                                           LengthCase{11025, 48000, 1000, 4355}),
                         [](const ::testing::TestParamInfo<LengthCase>& info) {
                             return std::to_string(info.param.inRate) + "to" + std::to_string(info.param.outRate) +
                                    "_" + std::to_string(info.param.frames) + "frames";
                         });

TEST(RateConversion, DataChunkLongerThanTheFileEndsAtTheEndOfTheFile) {
    ScratchDir dir;
    Bytes file = PcmWav(44100, 1, 16, std::vector<double>(3000, 0.2));
    // Claim 10000 frames in the data chunk (bytes 40-43) while 3000 are there.
    file[40] = 0x20;
    file[41] = 0x4E;
    file[42] = 0;
    file[43] = 0;
    WriteBytes(dir.file("in.wav"), file);
    ASSERT_EQ(Resample(dir.file("in.wav"), dir.file("out.wav"), 48000, 1, 2), 1);
    EXPECT_EQ(ReadWave44(dir.file("out.wav")).samples.size(), 3000u * 48000 / 44100 + 2);
}

// An input stream that gives `good` bytes of silence and then fails every read, as a failing disk does.
std::FILE* FailingInput(std::size_t good) {
    struct State {
        std::size_t left;
    };
    cookie_io_functions_t io{};
    io.read = [](void* cookie, char* buffer, std::size_t size) -> ssize_t {
        auto* state = static_cast<State*>(cookie);
        if (state->left == 0) return -1;
        const std::size_t n = std::min(size, state->left);
        std::fill(buffer, buffer + n, 0);
        state->left -= n;
        return static_cast<ssize_t>(n);
    };
    io.close = [](void* cookie) {
        delete static_cast<State*>(cookie);
        return 0;
    };
    return fopencookie(new State{good}, "r", io);
}

TEST(RateConversion, AReadThatFailsFailsTheConversionInEitherDirection) {
    for (const auto& [in, out] : {std::pair{48000, 44100}, std::pair{44100, 48000}}) {
        SCOPED_TRACE(std::to_string(in) + " -> " + std::to_string(out));
        std::FILE* input = FailingInput(200000);
        std::FILE* output = std::tmpfile();
        ASSERT_TRUE(input && output);
        resampler::ConversionStreams streams;
        streams.in = input;
        streams.out = output;
        streams.channels = 2;
        streams.inBytes = 2;
        streams.outBytes = 2;
        streams.frames = static_cast<std::uint32_t>(in) * 10;  // ten seconds claimed, half a second there
        const resampler::ConversionProgress progress{[] {}, [](double) {}};
        const int result = in > out ? resampler::ConvertDown(streams, in, out, progress)
                                    : resampler::ConvertUp(streams, in, out, progress);
        EXPECT_EQ(result, 0);
        std::fclose(input);
        std::fclose(output);
    }
}

TEST(RateConversion, FullScaleSquareWaveIsClippedNotWrapped) {
    ScratchDir dir;
    // 500 Hz at 48000 Hz: 48 samples high, 48 low.
    std::vector<double> square(48000);
    for (std::size_t i = 0; i < square.size(); ++i) square[i] = (i / 48) % 2 ? -1.0 : 1.0;
    WriteBytes(dir.file("in.wav"), PcmWav(48000, 1, 16, square));
    ASSERT_EQ(Resample(dir.file("in.wav"), dir.file("out.wav"), 44100, 1, 2), 1);
    const Wave w = ReadWave44(dir.file("out.wav"));
    EXPECT_EQ(*std::max_element(w.samples.begin(), w.samples.end()), 32767);
    EXPECT_EQ(*std::min_element(w.samples.begin(), w.samples.end()), -32768);
    int clipped = 0;
    for (std::size_t j = 4410; j + 4410 < w.samples.size(); ++j) {
        const double phase = std::fmod(static_cast<double>(j) * 500.0 / 44100.0, 1.0);
        if (phase > 0.1 && phase < 0.4) {
            ASSERT_GT(w.samples[j], 30000) << j;
        }
        if (phase > 0.6 && phase < 0.9) {
            ASSERT_LT(w.samples[j], -30000) << j;
        }
        clipped += w.samples[j] == 32767 || w.samples[j] == -32768;
    }
    EXPECT_GT(clipped, 1000);
}

struct QualityCase {
    int inRate, outRate;
    double tone;      // kept: moved to the nearest odd bin of the analysis
    double stopTone;  // beyond the output band: must vanish (0: none)
};

class Quality : public ::testing::TestWithParam<QualityCase> {};

TEST_P(Quality, ToneKeepsFrequencyAndLevelAndNothingElseRisesAboveMinus100dB) {
    const auto& c = GetParam();
    const int n = 32768;
    int bin = static_cast<int>(std::lround(c.tone * n / c.outRate)) | 1;
    const double tone = static_cast<double>(bin) * c.outRate / n;
    // One second of margin before and after the analysed stretch keeps the onset and the end out of it.
    const auto frames = static_cast<std::size_t>(c.inRate * (2.0 + static_cast<double>(n) / c.outRate));
    std::vector<double> in(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / c.inRate;
        in[i] = 0.4 * std::sin(2 * M_PI * tone * t) + (c.stopTone > 0 ? 0.4 * std::sin(2 * M_PI * c.stopTone * t) : 0);
    }
    ScratchDir dir;
    WriteBytes(dir.file("in.wav"), PcmWav(c.inRate, 1, 24, in));
    // On every kernel set the processor runs.
    struct Restore {
        ~Restore() { resampler::SelectKernels(resampler::KernelChoice::Automatic); }
    } restore;
    for (const auto choice : {resampler::KernelChoice::Generic, resampler::KernelChoice::Avx2,
                              resampler::KernelChoice::Avx2Wide, resampler::KernelChoice::Avx512}) {
        if (!resampler::CanRunKernels(choice)) continue;
        ASSERT_TRUE(resampler::SelectKernels(choice));
        SCOPED_TRACE(resampler::Kernels().name);
        ASSERT_EQ(Resample(dir.file("in.wav"), dir.file("out.wav"), c.outRate, 1, 2), 1);
        const Wave w = ReadWave44(dir.file("out.wav"));
        ASSERT_GE(w.samples.size(), static_cast<std::size_t>(c.outRate + n));
        std::vector<double> x(n);
        for (int i = 0; i < n; ++i) x[i] = w.samples[static_cast<std::size_t>(c.outRate + i)] / 32767.0;
        const auto db = SpectrumDb(x);

        const auto peak = std::max_element(db.begin(), db.end()) - db.begin();
        EXPECT_EQ(peak, bin);
        EXPECT_NEAR(db[bin], 20 * std::log10(0.4), 0.01);
        const SpectrumPeak worst = StrongestBin(db, 0, n / 2, bin, 16);
        EXPECT_LT(worst.db, -100.0) << "at " << worst.bin * static_cast<double>(c.outRate) / n << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P(Conversions, Quality,
                         ::testing::Values(QualityCase{44100, 48000, 1000, 0}, QualityCase{44100, 48000, 20000, 0},
                                           QualityCase{48000, 44100, 1000, 23000}, QualityCase{48000, 44100, 21000, 0},
                                           QualityCase{44100, 22050, 5000, 15000}, QualityCase{44100, 8000, 1000, 6000},
                                           QualityCase{22050, 44100, 3000, 0}, QualityCase{22050, 44100, 9000, 0},
                                           QualityCase{384000, 44100, 15000, 30000}),
                         [](const ::testing::TestParamInfo<QualityCase>& info) {
                             return std::to_string(info.param.inRate) + "to" + std::to_string(info.param.outRate) +
                                    "_" + std::to_string(static_cast<int>(info.param.tone)) + "Hz";
                         });

TEST(RateConversion, ChannelsInParallelGiveTheOneThreadResult) {
    ScratchDir dir;
    std::vector<double> samples(2 * 60000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.5 * std::sin(0.013 * static_cast<double>(i)) * (i % 2 ? 1.0 : -0.7);
    WriteBytes(dir.file("in.wav"), PcmWav(44100, 2, 16, samples));
    // 192000 Hz converts to 96000 Hz and doubles, each channel through its own half-band filter.
    for (int rate : {48000, 22050, 8000, 192000}) {
        SCOPED_TRACE(rate);
        resampler::SetConverterThreads(1);
        ASSERT_EQ(Resample(dir.file("in.wav"), dir.file("one.wav"), rate, 2, 2), 1);
        resampler::SetConverterThreads(2);
        ASSERT_EQ(Resample(dir.file("in.wav"), dir.file("two.wav"), rate, 2, 2), 1);
        resampler::SetConverterThreads(0);
        EXPECT_EQ(ReadBytes(dir.file("one.wav")), ReadBytes(dir.file("two.wav")));
    }
}

// By default a conversion takes a thread per channel up to the processors the process may run on (its
// affinity mask, as taskset leaves it), never the machine's count; a count asked for is kept.
TEST(RateConversion, DefaultThreadsAreTheProcessorsOfTheAffinityMask) {
    ASSERT_GE(testsupport::MaskCpus(), 2) << "the test machine has at least two cores";
    // Fuzzing builds run every pool with one worker (CapWorkerThreads); the counts below are the others'.
    const auto expected = [](int threads) {
        return static_cast<int>(CapWorkerThreads(static_cast<unsigned>(threads)));
    };
    testsupport::OnFirstCpus(1, [&] {
        EXPECT_EQ(resampler::ConverterThreads(2), expected(1));
        resampler::SetConverterThreads(3);
        EXPECT_EQ(resampler::ConverterThreads(2), expected(2));
        EXPECT_EQ(resampler::ConverterThreads(6), expected(3));
        resampler::SetConverterThreads(0);
    });
    testsupport::OnFirstCpus(2, [&] {
        EXPECT_EQ(resampler::ConverterThreads(1), expected(1));
        EXPECT_EQ(resampler::ConverterThreads(6), expected(2));
    });
}

// Every channel is converted on its own: a 5-channel file gives, channel by channel, exactly the
// conversions of its channels as mono files.
TEST(RateConversion, ChannelsAreConvertedIndependently) {
    ScratchDir dir;
    const int channels = 5;
    const std::size_t frames = 30000;
    std::vector<std::vector<double>> mono(channels, std::vector<double>(frames));
    std::vector<double> all(frames * channels);
    for (int c = 0; c < channels; ++c)
        for (std::size_t i = 0; i < frames; ++i) {
            mono[c][i] = 0.3 * std::sin(0.01 * (c + 1) * static_cast<double>(i)) + 0.05 * c;
            all[i * channels + c] = mono[c][i];
        }
    for (int rate : {48000, 32000}) {
        SCOPED_TRACE(rate);
        WriteBytes(dir.file("all.wav"), PcmWav(44100, channels, 16, all));
        ASSERT_EQ(Resample(dir.file("all.wav"), dir.file("all-out.wav"), rate, channels, 2), 1);
        const Wave w = ReadWave44(dir.file("all-out.wav"));
        for (int c = 0; c < channels; ++c) {
            WriteBytes(dir.file("one.wav"), PcmWav(44100, 1, 16, mono[c]));
            ASSERT_EQ(Resample(dir.file("one.wav"), dir.file("one-out.wav"), rate, 1, 2), 1);
            const Wave one = ReadWave44(dir.file("one-out.wav"));
            ASSERT_EQ(one.samples.size() * channels, w.samples.size());
            for (std::size_t i = 0; i < one.samples.size(); ++i)
                ASSERT_EQ(w.samples[i * channels + c], one.samples[i]) << "channel " << c << " frame " << i;
        }
    }
}

// Input widths 1 to 4 bytes and output widths 1 to 3 through both rate-changing paths.
TEST(RateConversion, EverySampleWidth) {
    ScratchDir dir;
    std::vector<double> in(8000);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = 0.5 * std::sin(2 * M_PI * 500.0 * static_cast<double>(i) / 22050);
    for (int inBits : {8, 16, 24, 32}) {
        WriteBytes(dir.file("in.wav"), PcmWav(22050, 1, inBits, in));
        for (int outBytes : {1, 2, 3}) {
            for (int rate : {44100, 16000}) {
                SCOPED_TRACE(::testing::Message() << inBits << " bits to " << outBytes << " bytes at " << rate);
                ASSERT_EQ(Resample(dir.file("in.wav"), dir.file("out.wav"), rate, 1, outBytes), 1);
                const Wave w = ReadWave44(dir.file("out.wav"));
                EXPECT_EQ(w.bits, 8 * outBytes);
                ASSERT_EQ(w.samples.size(), static_cast<std::size_t>(8000.0 * rate / 22050) + 2);
                const double scale = outBytes == 1 ? 127.0 : outBytes == 2 ? 32767.0 : 8388607.0;
                double peak = 0;
                for (std::size_t i = w.samples.size() / 4; i < 3 * w.samples.size() / 4; ++i)
                    peak = std::max(peak, std::fabs(w.samples[i] / scale));
                EXPECT_NEAR(peak, 0.5, inBits == 8 || outBytes == 1 ? 0.02 : 0.001);
            }
        }
    }
}

// Every kernel set the processor runs gives the conversion of the baseline set to the last bit of 16-bit
// output: the AVX2 set's single-precision FFT stage and its double-precision one, and the automatic
// choice, which is the double-precision stage of the AVX-512 set where the processor has it.
TEST(RateConversion, EveryKernelSetAgreesWithTheBaselineSet) {
    ScratchDir dir;
    std::vector<double> in(2 * 40000);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = 0.45 * std::sin(0.0123 * static_cast<double>(i)) * (i % 2 ? 1 : -1);
    WriteBytes(dir.file("in.wav"), PcmWav(44100, 2, 16, in));
    for (int rate : {48000, 32000}) {
        SCOPED_TRACE(rate);
        ASSERT_TRUE(resampler::SelectKernels(resampler::KernelChoice::Generic));
        const int result = Resample(dir.file("in.wav"), dir.file("generic.wav"), rate, 2, 2);
        resampler::SelectKernels(resampler::KernelChoice::Automatic);
        ASSERT_EQ(result, 1);
        const Wave b = ReadWave44(dir.file("generic.wav"));
        for (auto choice :
             {resampler::KernelChoice::Automatic, resampler::KernelChoice::Avx2, resampler::KernelChoice::Avx2Wide}) {
            if (!resampler::SelectKernels(choice)) continue;
            SCOPED_TRACE(resampler::Kernels().name);
            const int other = Resample(dir.file("in.wav"), dir.file("vector.wav"), rate, 2, 2);
            resampler::SelectKernels(resampler::KernelChoice::Automatic);
            ASSERT_EQ(other, 1);
            const Wave a = ReadWave44(dir.file("vector.wav"));
            ASSERT_EQ(a.samples.size(), b.samples.size());
            for (std::size_t i = 0; i < a.samples.size(); ++i) ASSERT_LE(std::abs(a.samples[i] - b.samples[i]), 1) << i;
        }
    }
}

TEST(RateConversion, ReportsProgressEveryEighthBlockBelow1000) {
    ScratchDir dir;
    // 48000 -> 44100 reads 21846 frames per block: 400000 frames take 19 blocks.
    WriteBytes(dir.file("in.wav"), PcmWav(48000, 1, 16, std::vector<double>(400000, 0.1)));
    ProgressWindow window;
    ASSERT_EQ(Resample(dir.file("in.wav"), dir.file("out.wav"), 44100, 1, 2, &window), 1);
    ASSERT_FALSE(window.positions.empty());
    long last = -1;
    for (const auto& [scale, position] : window.positions) {
        EXPECT_EQ(scale, 1000);
        EXPECT_GE(position, last);
        EXPECT_LE(position, 990);
        last = position;
    }
    // After eight blocks the input indices 0 .. 8·65536 - 1 at stride 3 are filled: 174763 frames, 43 %.
    EXPECT_EQ(window.positions.front().second, 430);
}

TEST(RateConversion, TwentyFourBitOutput) {
    ScratchDir dir;
    std::vector<double> in(20000);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = 0.5 * std::sin(2 * M_PI * 441.0 * static_cast<double>(i) / 44100);
    WriteBytes(dir.file("in.wav"), PcmWav(44100, 1, 24, in));
    ASSERT_EQ(Resample(dir.file("in.wav"), dir.file("out.wav"), 48000, 1, 3), 1);
    const Wave w = ReadWave44(dir.file("out.wav"));
    EXPECT_EQ(w.bits, 24);
    ASSERT_EQ(w.samples.size(), 20000u * 48000 / 44100 + 2);
    // In the middle the output is the same sine at the new rate: a least-squares fit of a·sin + b·cos
    // leaves only 24-bit rounding, the level is kept, and the filter delay is compensated to within half
    // an output frame (the truncated delay of the design leaves a fraction of a frame).
    const double w0 = 2 * M_PI * 441.0 / 48000;
    const std::vector<double> y = Fractions(w);
    const SineFit fit = FitSine(y, w0, 5000, 16000);
    const double a = fit.a, b = fit.b;
    double residual = 0;
    for (std::size_t j = 5000; j < 16000; ++j) residual = std::max(residual, std::fabs(y[j] - fit.at(w0, j)));
    EXPECT_NEAR(std::hypot(a, b), 0.5, 1e-6);
    EXPECT_LT(residual, 1e-6);
    const double delayFrames = -std::atan2(b, a) / w0;
    EXPECT_LT(std::fabs(delayFrames), 0.5);
}

// Every rate pair of the usual rates that the converter accepts, both ways, turns a tone into the same tone
// at the new rate: past the reach of the filters at both ends, each 24-bit output sample lies within a few
// least-significant bits of the fitted sine, over several conversion blocks (a frame missing from one
// block's input shows as a click at that block's end). With the double-precision FFT stage only the
// roundings of the 24-bit input and output remain (within 1.5 bits); the single-precision stage adds up
// to about 5.
struct RatePair {
    int inRate, outRate;
};

std::vector<RatePair> AcceptedRatePairs() {
    const int rates[] = {8000,  11025, 12000, 16000, 22050, 24000,  32000,
                         44100, 48000, 64000, 88200, 96000, 176400, 192000};
    std::vector<RatePair> pairs;
    for (int in : rates)
        for (int out : rates)
            if (in != out && resampler::RateRatioSupported(in, out)) pairs.push_back({in, out});
    return pairs;
}

// A 24-bit tone converted from inRate to outRate by the kernel set in use: every output sample within
// the allowed LSB of the fitted sine.
void ExpectEverySampleOnTheFittedSine(int inRate, int outRate) {
    // The filters' reach and the output frames of one block, as DesignUp and DesignDown work them out for
    // the two stages, between the rates that the doublings or halvings leave them.
    std::int64_t reach = 0, blockOut = 0;
    if (inRate < outRate) {
        const int k = resampler::HalvingsUp(inRate, outRate);
        resampler::UpDesign u;
        ASSERT_TRUE(resampler::DesignUp(inRate, outRate >> k, u));
        reach = ((u.fft.N / 2 / u.osf + std::int64_t{u.N1} / 2 * (outRate >> k) / u.fs1) << k) +
                resampler::HalvingDelay(resampler::HalvingFilters(inRate, outRate, k), outRate) + 8;
        blockOut = (u.fft.B / u.osf) << k;
    } else {
        const int k = resampler::HalvingsDown(inRate, outRate);
        resampler::DownDesign d;
        ASSERT_TRUE(resampler::DesignDown(inRate >> k, outRate, d));
        reach = std::int64_t{d.fft.N} / 2 * outRate / d.fs1 + std::int64_t{d.N2} / 2 * outRate / d.fs2 +
                resampler::HalvingDelay(resampler::HalvingFilters(inRate, outRate, k), inRate) * outRate / inRate + 8;
        blockOut = (std::int64_t{d.fft.B} / d.osf * outRate / inRate) << k;
    }
    const std::int64_t outFrames = 2 * reach + 6 * blockOut;
    const auto inFrames = static_cast<std::size_t>(outFrames * std::int64_t{inRate} / outRate + 1);
    const double tone = 0.3 * std::min(inRate, outRate) + 0.37;
    std::vector<double> in(inFrames);
    for (std::size_t i = 0; i < inFrames; ++i)
        in[i] = 0.5 * std::sin(2 * M_PI * tone * static_cast<double>(i) / inRate);
    ScratchDir dir;
    WriteBytes(dir.file("in.wav"), PcmWav(inRate, 1, 24, in));
    ASSERT_EQ(Resample(dir.file("in.wav"), dir.file("out.wav"), outRate, 1, 3), 1);
    const Wave w = ReadWave44(dir.file("out.wav"));
    ASSERT_EQ(w.samples.size(), inFrames * outRate / inRate + 2);
    const std::vector<double> y = Fractions(w);
    const double w0 = 2 * M_PI * tone / outRate;
    const auto from = static_cast<std::size_t>(reach), to = y.size() - static_cast<std::size_t>(reach);
    const SineFit fit = FitSine(y, w0, from, to);
    EXPECT_NEAR(fit.amplitude(), 0.5, 1e-6);
    // The filters' delay is dropped: output frame j is the input at time j / outRate, late by at most a
    // frame and a quarter of the lower rate (the designs drop whole frames of their delay, and the up design
    // starts its input line a whole number of input frames early).
    const double lateFrames = -std::atan2(fit.b, fit.a) / w0;
    EXPECT_GE(lateFrames, -1e-3);
    EXPECT_LE(lateFrames * std::min(inRate, outRate) / outRate, 1.25) << lateFrames;
    double worst = 0;
    std::size_t worstAt = from;
    for (std::size_t j = from; j < to; ++j) {
        const double e = std::fabs(y[j] - fit.at(w0, j));
        if (e > worst) worst = e, worstAt = j;
    }
    const double allowed = resampler::Kernels().wideIsFast ? 2.0 : 6.0;
    EXPECT_LE(worst * 8388607.0, allowed) << "LSB at output frame " << worstAt;
}

class ToneAtEveryRatePair : public ::testing::TestWithParam<RatePair> {};

TEST_P(ToneAtEveryRatePair, EverySampleLiesOnTheFittedSine) {
    ExpectEverySampleOnTheFittedSine(GetParam().inRate, GetParam().outRate);
}

// The AVX2 set with its double-precision convolution is as exact as the AVX-512 set (2 LSB at 24 bits);
// the single-precision AVX2 set stays within its own 6. Both directions of the usual pair.
TEST(RateConversion, Avx2SetsKeepATwentyFourBitToneOnItsSine) {
    struct Restore {
        ~Restore() { resampler::SelectKernels(resampler::KernelChoice::Automatic); }
    } restore;
    if (!resampler::SelectKernels(resampler::KernelChoice::Avx2)) GTEST_SKIP() << "no AVX2 with FMA";
    for (auto choice : {resampler::KernelChoice::Avx2, resampler::KernelChoice::Avx2Wide}) {
        ASSERT_TRUE(resampler::SelectKernels(choice));
        SCOPED_TRACE(resampler::Kernels().name);
        ExpectEverySampleOnTheFittedSine(44100, 48000);
        ExpectEverySampleOnTheFittedSine(48000, 44100);
    }
}

INSTANTIATE_TEST_SUITE_P(UsualRates, ToneAtEveryRatePair, ::testing::ValuesIn(AcceptedRatePairs()),
                         [](const ::testing::TestParamInfo<RatePair>& info) {
                             return std::to_string(info.param.inRate) + "to" + std::to_string(info.param.outRate);
                         });

}  // namespace
