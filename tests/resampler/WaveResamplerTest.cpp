// The resampler's driver: header handling, same-rate copies, widths, refusals and progress.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "ResamplerFiles.h"
#include "ResamplerRuns.h"
#include "resampler/WaveResampler.h"
#include "support/TestFiles.h"

using namespace resamplertest;
using testsupport::ReadBytes;
using testsupport::ScratchDir;
using testsupport::WriteBytes;

namespace {

// The exact file expected from a conversion, for comparison byte by byte. The RIFF size leaves out
// its own first 8 bytes, so it is 44 - 8 = 36 plus the data: 4 data bytes give 40. No pad byte is
// added.
Bytes Canonical44(int channels, int rate, int bytes, const Bytes& data) {
    Bytes b = {'R', 'I', 'F', 'F'};
    Put(b, static_cast<std::uint32_t>(36 + data.size()), 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put(b, 16, 4);
    Put(b, 1, 2);
    Put(b, static_cast<std::uint32_t>(channels), 2);
    Put(b, static_cast<std::uint32_t>(rate), 4);
    // Bytes per second, then bytes per frame: 16-bit stereo at 44100 Hz gives 176400 and 4.
    Put(b, static_cast<std::uint32_t>(rate * channels * bytes), 4);
    Put(b, static_cast<std::uint32_t>(channels * bytes), 2);
    Put(b, static_cast<std::uint32_t>(bytes * 8), 2);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    Put(b, static_cast<std::uint32_t>(data.size()), 4);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Bytes Data16(const std::vector<std::int16_t>& samples) {
    Bytes b;
    // The cast keeps the bit pattern of a negative sample without extending its sign: -1000
    // becomes 64536, which fits the two bytes written.
    for (auto s : samples) Put(b, static_cast<std::uint16_t>(s), 2);
    return b;
}

TEST(WaveResampler, CarriesItsRuntimeClassName) {
    CWaveResampler r;
    EXPECT_STREQ(r.GetRuntimeClass()->m_lpszClassName, "CWaveResampler");
    EXPECT_TRUE(r.IsKindOf(RUNTIME_CLASS(CWnd)));
}

TEST(WaveResampler, SameRateCopiesTheSamplesAndDropsOtherChunks) {
    ScratchDir dir;
    const auto samples = testsupport::SineTone(44100, 2, 5000, 1000.0, 0.8);
    const Bytes data = Data16(samples);
    // A LIST chunk of odd length (with its pad byte) before the data, another chunk after it.
    WriteBytes(dir.file("in.wav"),
               Riff({Chunk("fmt ", Fmt(1, 2, 44100, 176400, 4, 16)), Chunk("LIST", Bytes{'I', 'N', 'F', 'O', 'x'}),
                     Chunk("data", data), Chunk("junk", Bytes(10, 7))}));
    ASSERT_EQ(Resample(dir.file("in.wav"), dir.file("out.wav"), 44100, 2, 2), 1);
    // Comparing whole files also shows that no LIST or junk bytes were carried over and that the
    // sizes were worked out again.
    EXPECT_EQ(ReadBytes(dir.file("out.wav")), Canonical44(2, 44100, 2, data));
    // A rate and a width of -1 take the values of the input, so this has to give the same file as
    // the explicit call.
    ASSERT_EQ(Resample(dir.file("in.wav"), dir.file("default.wav"), -1, 2, -1), 1);
    EXPECT_EQ(ReadBytes(dir.file("default.wav")), Canonical44(2, 44100, 2, data));
}

TEST(WaveResampler, EightBitInputWrittenAsSixteenBits) {
    ScratchDir dir;
    WriteBytes(dir.file("in.wav"),
               Riff({Chunk("fmt ", Fmt(1, 1, 8000, 8000, 1, 8)), Chunk("data", Bytes{0, 128, 255})}));
    ASSERT_EQ(Resample(dir.file("in.wav"), dir.file("out.wav"), -1, 1, 2), 1);
    // Eight-bit samples are unsigned around 128. The top value maps to full scale, 32767, and not
    // to 127 x 256 = 32512.
    EXPECT_EQ(ReadWave44(dir.file("out.wav")).samples, (std::vector<std::int32_t>{-32768, 0, 32767}));
}

TEST(WaveResampler, DefaultOutputWidthFollowsTheInputWidth) {
    // Pairs of input width and the width chosen for -1: 8-bit input is widened to 16 and 32-bit
    // input is reduced to 24.
    const std::pair<int, int> cases[] = {{8, 16}, {16, 16}, {24, 24}, {32, 24}};
    for (const auto& [inBits, outBits] : cases) {
        SCOPED_TRACE(inBits);
        ScratchDir dir;
        WriteBytes(dir.file("in.wav"), PcmWav(16000, 1, inBits, {0.5, -0.25, 0.0, 1.0}));
        ASSERT_EQ(Resample(dir.file("in.wav"), dir.file("out.wav"), -1, 1, -1), 1);
        const Wave w = ReadWave44(dir.file("out.wav"));
        EXPECT_EQ(w.bits, outBits);
        ASSERT_EQ(w.samples.size(), 4u);
        const double scale = outBits == 16 ? 32767.0 : 8388607.0;
        // One percent of full scale leaves room for the coarse steps of 8-bit input, each about
        // 0.8 percent.
        EXPECT_NEAR(w.samples[0], 0.5 * scale, scale * 0.01);
    }
}

TEST(WaveResampler, HeaderChannelCountIsIgnored) {
    // 16-bit mono at 22050 Hz passed with two channels: 44100 / (22050 · 2) = 1 byte per sample, so it is
    // read and written as 8-bit stereo.
    ScratchDir dir;
    const Bytes data = Data16({1000, -1000, 32767, -32768});
    WriteBytes(dir.file("in.wav"), Riff({Chunk("fmt ", Fmt(1, 1, 22050, 44100, 2, 16)), Chunk("data", data)}));
    ASSERT_EQ(Resample(dir.file("in.wav"), dir.file("out.wav"), -1, 2, -1), 1);
    const Wave w = ReadWave44(dir.file("out.wav"));
    EXPECT_EQ(w.channels, 2);
    // The samples were read as 8-bit, and the default width turns those into 16.
    EXPECT_EQ(w.bits, 16);
    ASSERT_EQ(Resample(dir.file("in.wav"), dir.file("out8.wav"), -1, 2, 1), 1);
    // With a width of 1 the eight data bytes pass through unchanged and only the header differs,
    // now describing four frames of 8-bit stereo.
    EXPECT_EQ(ReadBytes(dir.file("out8.wav")), Canonical44(2, 22050, 1, data));
}

TEST(WaveResampler, FmtChunksOfOddAndOversizedLength) {
    const Bytes data = Data16({1, 2, 3, 4});
    Bytes odd = Fmt(1, 1, 8000, 16000, 2, 16);
    odd.push_back(0);  // 17 bytes, then a pad byte
    Bytes huge = Fmt(1, 1, 8000, 16000, 2, 16);
    huge.resize(3001, 0x55);  // longer than the 2304-byte buffer
    // Both lengths are odd, so the reader has to skip the unused rest of the chunk and its pad
    // byte to land on the data chunk.
    for (const Bytes& fmt : {odd, huge}) {
        SCOPED_TRACE(fmt.size());
        ScratchDir dir;
        WriteBytes(dir.file("in.wav"), Riff({Chunk("fmt ", fmt), Chunk("data", data)}));
        ASSERT_EQ(Resample(dir.file("in.wav"), dir.file("out.wav"), -1, 1, 2), 1);
        EXPECT_EQ(ReadBytes(dir.file("out.wav")), Canonical44(1, 8000, 2, data));
    }
}

TEST(WaveResampler, EmptyDataChunkOnTheSameRateGivesAHeaderOnly) {
    ScratchDir dir;
    WriteBytes(dir.file("in.wav"), Riff({Chunk("fmt ", Fmt(1, 2, 44100, 176400, 4, 16)), Chunk("data", {})}));
    // No samples is a valid conversion here: the call succeeds and writes the 44 header bytes with
    // a RIFF size of 36.
    ASSERT_EQ(Resample(dir.file("in.wav"), dir.file("out.wav"), 44100, 2, 2), 1);
    EXPECT_EQ(ReadBytes(dir.file("out.wav")), Canonical44(2, 44100, 2, {}));
}

// One refused conversion: the trace label, the input file and the arguments for Resample, where -1
// for the rate or the width means the input's own.
struct BadInput {
    const char* what;
    Bytes file;
    int rate, channels, bytes;
};

TEST(WaveResampler, BadInputFailsBeforeTheOutputIsCreated) {
    const Bytes data = Data16({1, 2, 3, 4});
    auto wav = [&](const Bytes& fmt) { return Riff({Chunk("fmt ", fmt), Chunk("data", data)}); };
    Bytes shortFmt = Fmt(1, 1, 8000, 16000, 2, 16);
    shortFmt.resize(14);
    Bytes cut = wav(Fmt(1, 1, 8000, 16000, 2, 16));
    // The RIFF header and the chunk header take 20 bytes, so 10 of the 16 fmt bytes are left.
    cut.resize(30);
    // An RF64 file whose ds64 chunk gives 5 GiB of 8-bit mono: more frames than the conversions count.
    Bytes ds64(28, 0);
    ds64[12] = 5;  // the data size's high word: 5 x 2^32
    Bytes tooLong = Riff({Chunk("ds64", ds64), Chunk("fmt ", Fmt(1, 1, 8000, 8000, 1, 8)), Chunk("data", data)});
    std::memcpy(tooLong.data(), "RF64", 4);
    // Offset 76 is the data chunk's length: 12 bytes of RIFF header, 36 of ds64 chunk, 24 of fmt
    // chunk and the 4 of the id. All ones there refer the reader to the size in ds64.
    std::memset(tooLong.data() + 76, 0xFF, 4);
    // The width comes from the byte rate divided by rate times channels, not from the bits field.
    // So 8000 / (8000 x 2) gives 0 bytes per sample and 40000 / 8000 gives 5.
    const BadInput cases[] = {
        {"format tag 2 (ADPCM)", wav(Fmt(2, 1, 8000, 16000, 2, 16)), -1, 1, -1},
        {"float of 2 bytes per sample", wav(Fmt(3, 1, 8000, 16000, 2, 16)), -1, 1, -1},
        {"fmt shorter than 16 bytes", wav(shortFmt), -1, 1, -1},
        {"sample rate 0", wav(Fmt(1, 1, 0, 16000, 2, 16)), -1, 1, -1},
        {"byte rate 0", wav(Fmt(1, 1, 8000, 0, 2, 16)), -1, 1, -1},
        {"0 bytes per sample", wav(Fmt(1, 2, 8000, 8000, 4, 16)), -1, 2, -1},
        {"5 bytes per sample", wav(Fmt(1, 1, 8000, 40000, 5, 40)), -1, 1, -1},
        {"no data chunk", Riff({Chunk("fmt ", Fmt(1, 1, 8000, 16000, 2, 16)), Chunk("LIST", Bytes(9, 1))}), -1, 1, -1},
        {"file ends inside the fmt chunk", cut, -1, 1, -1},
        {"output width 0", wav(Fmt(1, 1, 8000, 16000, 2, 16)), -1, 1, 0},
        {"output width 4", wav(Fmt(1, 1, 8000, 16000, 2, 16)), -1, 1, 4},
        {"output rate 0", wav(Fmt(1, 1, 8000, 16000, 2, 16)), 0, 1, 2},
        {"refused ratio 48000 to 44000", wav(Fmt(1, 1, 48000, 96000, 2, 16)), 44000, 1, 2},
        {"ratio too large for the block loop", wav(Fmt(1, 1, 96000, 192000, 2, 16)), 2, 1, 2},
        {"no channels", wav(Fmt(1, 1, 8000, 16000, 2, 16)), -1, 0, 2},
        {"RF64 of more frames than 32 bits count", tooLong, -1, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        WriteBytes(dir.file("in.wav"), c.file);
        EXPECT_EQ(Resample(dir.file("in.wav"), dir.file("out.wav"), c.rate, c.channels, c.bytes), 0);
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.wav")));
        // A file the host already had at the output path stays as it was.
        WriteBytes(dir.file("kept.wav"), {'k', 'e', 'e', 'p'});
        // The same conversion is tried onto an existing file. This shows that the checks are done
        // before the output is opened, since opening it for writing would already have emptied it.
        EXPECT_EQ(Resample(dir.file("in.wav"), dir.file("kept.wav"), c.rate, c.channels, c.bytes), 0);
        EXPECT_EQ(ReadBytes(dir.file("kept.wav")), (Bytes{'k', 'e', 'e', 'p'}));
    }
    ScratchDir dir;
    // An input that does not exist is refused in the same way, without leaving an output.
    EXPECT_EQ(Resample(dir.file("missing.wav"), dir.file("out.wav"), -1, 1, 2), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.wav")));
}

TEST(WaveResampler, OutputOverItsOwnInputIsRefused) {
    ScratchDir dir;
    const Bytes file = PcmWav(8000, 1, 16, {0.1, 0.2});
    WriteBytes(dir.file("in.wav"), file);
    EXPECT_EQ(Resample(dir.file("in.wav"), dir.file("in.wav"), -1, 1, 2), 0);
    // Opening the output would truncate the input before it was read, so the refusal has to leave
    // every byte in place.
    EXPECT_EQ(ReadBytes(dir.file("in.wav")), file);
}

TEST(WaveResampler, FailedWritesReportFailure) {
    ScratchDir dir;
    WriteBytes(dir.file("in.wav"), PcmWav(44100, 1, 16, std::vector<double>(20000, 0.25)));
    // The plain copy, a conversion up and one down. Even at 22050 Hz the 20000 samples make about
    // 20000 bytes, well past the 4 KiB limit below.
    for (int rate : {44100, 48000, 22050}) {
        SCOPED_TRACE(rate);
        // A full device: every write fails, and the device is left alone.
        EXPECT_EQ(Resample(dir.file("in.wav"), "/dev/full", rate, 1, 2), 0);
        EXPECT_TRUE(std::filesystem::exists("/dev/full"));
        // A regular file that cannot grow past 4 KiB: the partial output is removed.
        struct rlimit old {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        // Going past the file size limit raises SIGXFSZ, which ends the process by default.
        // Ignored, it lets the write fail with an error that the resampler can report.
        auto previous = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old;
        // Only the soft limit is lowered, so the process may raise it again afterwards without
        // special rights.
        small.rlim_cur = 4096;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        const int result = Resample(dir.file("in.wav"), dir.file("out.wav"), rate, 1, 2);
        // Limit and signal handler are restored before the result is checked, so that the checks
        // and the next round run under normal conditions.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previous);
        EXPECT_EQ(result, 0);
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.wav")));
    }
}

TEST(WaveResampler, SameRateProgressEvery262144Samples) {
    ScratchDir dir;
    WriteBytes(dir.file("short.wav"), PcmWav(44100, 2, 16, std::vector<double>(2 * 100000, 0.1)));
    ProgressWindow window;
    ASSERT_EQ(Resample(dir.file("short.wav"), dir.file("out.wav"), -1, 2, 2, &window), 1);
    // 200000 samples stay below the first look at 262144, so nothing is sent. The list is
    // therefore still empty for the second run, which uses the same window.
    EXPECT_TRUE(window.positions.empty());

    // 600000 samples: looks at 262144 (43 %) and 524288 (87 %); the final 1.0 sends nothing.
    WriteBytes(dir.file("long.wav"), PcmWav(44100, 2, 16, std::vector<double>(2 * 300000, 0.1)));
    ASSERT_EQ(Resample(dir.file("long.wav"), dir.file("out.wav"), -1, 2, 2, &window), 1);
    // 262144 / 600000 is 43.7 percent, cut to 43 and sent as 430 of 1000; 524288 / 600000 is 87.4
    // percent and gives 870.
    EXPECT_EQ(window.positions, (std::vector<std::pair<long, long>>{{1000, 430}, {1000, 870}}));
}

TEST(WaveResampler, ReportProgressSendsOnlyChangesBelow100Percent) {
    ProgressWindow window;
    CWaveResampler r;
    r.SetHostWindow(&window);
    // A call on the class, not on the object: the progress state is shared between resamplers, and
    // what an earlier run left could otherwise keep the first 0 from being sent.
    CWaveResampler::ResetProgress();
    r.ReportProgress(0.0);
    r.ReportProgress(0.004);  // still 0 %
    // Cut to whole percents before sending, so 0.257 arrives as 250 and not as 257.
    r.ReportProgress(0.257);
    // Completion sends no message, so a host cannot wait for 1000 as the sign that the conversion
    // has ended.
    r.ReportProgress(1.0);
    EXPECT_EQ(window.positions, (std::vector<std::pair<long, long>>{{1000, 0}, {1000, 250}}));
    CWaveResampler silent;
    silent.ReportProgress(0.5);  // no host window: nothing to send to
}

}  // namespace
