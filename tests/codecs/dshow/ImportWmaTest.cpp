// The WMA codec CImportWma: its probe, the WMA front end's pin rules (video on pin 0, two audio streams,
// no audio), decoding into tracks and WAV files, and the conversion to AAC stopped at its limit, on ASF
// files made by ffmpeg.
#include <gtest/gtest.h>

#include <atomic>

#include "codecs/dshow/ImportWma.h"
#include "platform/dshow/DmoWrapper.h"
#include "platform/dshow/FilterClsids.h"
#include "support/GraphTestHelpers.h"
#include "support/MediaTools.h"
#include "support/RecordingWindow.h"
#include "support/RunProgram.h"
#include "support/TestFiles.h"
#include "tests/codecs/dshow/GraphCodecTestSupport.h"

namespace {

using namespace codectest;
using testsupport::Ffmpeg;
using testsupport::RecordingWindow;
using testsupport::ScratchDir;
using testsupport::ShellQuote;
using testsupport::ToneInput;

// Gives ffmpeg input arguments for a small test picture without sound. Tests join it with tone
// inputs, and their -map options then decide the order of the streams in the file.
std::string Video(double seconds) {
    return "-f lavfi -i " + ShellQuote("testsrc=size=64x48:rate=10:d=" + std::to_string(seconds));
}

// Counts the DMO wrappers made while it lives.
class DecoderCount {
public:
    // Takes the place of the wrapper's class factory: each creation is counted and then passed on
    // to the real factory, so graphs decode as usual. The lambda keeps this, so the object must
    // stay where it was made while it is registered.
    DecoderCount()
        : m_registration(CLSID_DMOWrapperFilter, [this](REFIID riid, void** out) {
              ++m_count;
              return com::FactoryOf<dshow::CDmoWrapper>()(riid, out);
          }) {}
    int Count() const { return m_count.load(); }

private:
    // Declared before the registration, so the counter exists before the first creation can reach
    // it and outlives the registration on the way out.
    std::atomic<int> m_count{0};
    com::ScopedClassRegistration m_registration;
};

// Asks ffprobe for the duration in the container's header, printed as a bare number. A failed run
// gives -1, which no expected duration here equals.
double ProbedSeconds(const std::string& path) {
    const auto run = testsupport::RunProgram(
        "ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "default=nw=1:nk=1", path},
        testsupport::ErrorOutput::Discard);
    return run.exitCode == 0 ? std::atof(run.output.c_str()) : -1.0;
}

TEST(ImportWma, ProbesThroughTheMediaSourceFilterInKilobits) {
    ScratchDir dir;
    const std::string wma = dir.file("tone.wma");
    ASSERT_TRUE(Ffmpeg(ToneInput(3, 44100, 2) + " -c:a wmav2 -b:a 128k " + ShellQuote(wma)));
    CImportWma codec;
    Record info;
    ASSERT_EQ(codec.OpenFile(CString(wma), &info), 1);
    EXPECT_EQ(info.dwAudioFormat, AF_WMA);
    EXPECT_EQ(info.wChannels, 2);
    EXPECT_EQ(info.wSampleRate, 44100);
    EXPECT_EQ(info.dwDuration, 3u);
    // The encoder only comes close to the 128k asked for, hence a margin of 8 kbit/s. A value left
    // in bit/s would be far outside it.
    EXPECT_NEAR(static_cast<double>(info.dwBitRate), 128.0, 8.0);

    const std::string silent = dir.file("silent.wmv");
    // Video only, so the container opens but has no audio to describe.
    ASSERT_TRUE(Ffmpeg(Video(1) + " -c:v wmv2 " + ShellQuote(silent)));
    Record none;
    EXPECT_EQ(codec.OpenFile(CString(silent), &none), 0);
    // A refused probe leaves the format at 0, so the record does not pass for WMA.
    EXPECT_EQ(none.dwAudioFormat, 0u);
}

// The ASF header's duration counts the last packet's span whole: the probe keeps it in whole seconds and
// gives the frames the decode delivers, ours and ffmpeg's.
TEST(ImportWma, ProbedFramesAreTheDecodedFrames) {
    struct LengthCase {
        double seconds;
        int rate, channels;
        const char* codec;
    };
    // The lengths mix whole and broken seconds, and both WMA versions, because the expected frame
    // count is not just seconds * rate.
    const LengthCase cases[] = {{1.0, 44100, 2, "wmav2"},
                                {3.3, 22050, 1, "wmav2"},
                                {10.0, 44100, 2, "wmav2"},
                                {7.25, 48000, 2, "wmav1"}};
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(std::string(c.codec) + ", " + std::to_string(c.seconds) + " s at " + std::to_string(c.rate));
        ScratchDir dir;
        const std::string wma = dir.file("tone.wma");
        ASSERT_TRUE(Ffmpeg(ToneInput(c.seconds, c.rate, c.channels) + " -c:a " + c.codec + " " + ShellQuote(wma)));
        const std::string theirs = dir.file("theirs.wav");
        ASSERT_TRUE(testsupport::DecodeToWav(wma, theirs));
        const std::size_t decoded = graphtest::ReadWav(theirs).Frames();
        ASSERT_GT(decoded, 0u);
        CImportWma codec;
        Record info(wma, dir.path().string());
        ASSERT_EQ(codec.OpenFile(info.strFilePath, &info), 1);
        // An exact match with ffmpeg's decode. The Ogg probe differs: it gives whole seconds times
        // the rate.
        EXPECT_EQ(info.dwFrames, decoded);
        // Adding 0.5 before the cast, which drops the fraction, rounds to the nearest second: 3.4
        // becomes 3 and 3.6 becomes 4.
        EXPECT_EQ(info.dwDuration, static_cast<DWORD>(ProbedSeconds(wma) + 0.5));
        ASSERT_EQ(codec.GetPCMData(&info, nullptr, 1), 1);
        // The tracks must hold the number of frames that the probe promised before anything was
        // decoded.
        EXPECT_EQ(info.TrackFrames(), decoded);
    }
}

TEST(ImportWma, VideoOnPinZeroLeavesTheAudioOnPinOneToDecode) {
    ScratchDir dir;
    const std::string wmv = dir.file("video.wmv");
    // The -map options write the video stream first, which puts it on pin 0 and the audio on pin
    // 1.
    ASSERT_TRUE(
        Ffmpeg(ToneInput(2, 44100, 2) + " " + Video(2) + " -map 1:v -map 0:a -c:v wmv2 -c:a wmav2 " + ShellQuote(wmv)));
    // Registered before the codec builds its graph, or the creations would go uncounted.
    DecoderCount decoders;
    CImportWma codec;
    Record info(wmv, dir.path().string());
    ASSERT_EQ(codec.OpenFile(info.strFilePath, &info), 1);
    RecordingWindow wnd;
    ASSERT_EQ(codec.GetPCMData(&info, &wnd, 1), 1);
    // One wrapper, for the audio; the video stream gets none.
    EXPECT_EQ(decoders.Count(), 1);
    EXPECT_NEAR(static_cast<double>(info.TrackFrames()), 2.0 * 44100, 4096.0);
    const auto progress = wnd.Messages(WM_IMPORT_PROGRESS);
    ASSERT_FALSE(progress.empty());
    // The range is the probed seconds plus 1, where the Ogg codec adds 10.
    EXPECT_EQ(progress.front().wParam, info.dwDuration + 1);
}

TEST(ImportWma, TwoAudioStreamsGetADecoderEachAndTheSecondFeedsTheEncoder) {
    ScratchDir dir;
    const std::string wma = dir.file("two.wma");
    // The streams differ in rate, channels and pitch, so the output shows which of them was
    // encoded.
    ASSERT_TRUE(Ffmpeg(ToneInput(2, 44100, 2) + " " + ToneInput(2, 22050, 1, 1000) + " -map 0:a -map 1:a -c:a wmav2 " +
                       ShellQuote(wma)));
    DecoderCount decoders;
    CImportWma codec;
    Record src(wma, dir.path().string()), dst(dir.file("out.wav"), dir.path().string());
    ASSERT_EQ(codec.OpenFile(src.strFilePath, &src), 1);
    ASSERT_EQ(codec.ConvertToWave(&src, &dst, nullptr, 0), 1);
    // Both audio streams get a decoder, even though only one ends up in the file.
    EXPECT_EQ(decoders.Count(), 2);
    const graphtest::WavFile wav = graphtest::ReadWav(dir.file("out.wav"));
    // 22,050 Hz mono is the format of the second stream; the first is 44,100 Hz stereo.
    EXPECT_EQ(wav.rate, 22050);
    EXPECT_EQ(wav.channels, 1);
    // The last argument picks the audio stream, counted from 0, so ffmpeg decodes the second one
    // as the reference.
    ASSERT_TRUE(testsupport::DecodeToWav(wma, dir.file("second.wav"), 1));
    const graphtest::WavFile theirs = graphtest::ReadWav(dir.file("second.wav"));
    EXPECT_NEAR(static_cast<double>(wav.Frames()), static_cast<double>(theirs.Frames()), 2048.0);
    EXPECT_LT(graphtest::LargestDifference(wav, theirs), 0.002);
}

TEST(ImportWma, AFileWithoutAudioInItsFirstTwoStreamsFailsToDecode) {
    ScratchDir dir;
    const std::string wmv = dir.file("late.wmv");
    // Two video streams come first, leaving the audio as the third stream, beyond the two that the
    // front end looks at.
    ASSERT_TRUE(Ffmpeg(Video(1) + " " + Video(1) + " " + ToneInput(1, 44100, 2) +
                       " -map 0:v -map 1:v -map 2:a -c:v wmv2 -c:a wmav2 " + ShellQuote(wmv)));
    CImportWma codec;
    Record info(wmv, dir.path().string());
    // The probe still accepts the file; only building the decode shows that no audio can be
    // reached.
    ASSERT_EQ(codec.OpenFile(info.strFilePath, &info), 1);
    // Compared with 1 and not with 0, because a graph that cannot be built may return its HRESULT
    // as the result.
    EXPECT_NE(codec.GetPCMData(&info, nullptr, 1), 1);
    EXPECT_EQ(info.pTrackList, nullptr);
    Record dst(dir.file("out.wav"), dir.path().string());
    EXPECT_NE(codec.ConvertToWave(&info, &dst, nullptr, 0), 1);
}

TEST(ImportWma, ConvertsToWaveAndToAacUpToTheLimit) {
    ScratchDir dir;
    const std::string wma = dir.file("long.wma");
    // 40 seconds is longer than either limit below, so a conversion that ran to the end would be
    // noticed.
    ASSERT_TRUE(Ffmpeg(ToneInput(40, 44100, 2) + " -c:a wmav2 " + ShellQuote(wma)));
    CImportWma codec;
    {
        Record src(wma, dir.path().string()), dst(dir.file("ten.wav"), dir.path().string());
        ASSERT_EQ(codec.OpenFile(src.strFilePath, &src), 1);
        RecordingWindow wnd;
        // 1,050 keeps ten seconds. The WAV file must meet that within 0.05 seconds, or 2,205
        // frames.
        ASSERT_EQ(codec.ConvertToWave(&src, &dst, &wnd, 1050), 1);
        EXPECT_NEAR(static_cast<double>(graphtest::ReadWav(dir.file("ten.wav")).Frames()), 10.0 * 44100, 0.05 * 44100);
        const auto progress = wnd.Messages(WM_CONVERT_PROGRESS);
        ASSERT_FALSE(progress.empty());
        // The range of the messages is the limit of 10 seconds, not the 40 of the source.
        EXPECT_EQ(progress.front().wParam, 10u);
    }
    {
        // A limit of 3,000 is 29 seconds: the graph is stopped at the first event at or past it.
        Record src(wma, dir.path().string()), dst(dir.file("out.m4a"), dir.path().string());
        ASSERT_EQ(codec.OpenFile(src.strFilePath, &src), 1);
        dst.dwAudioFormat = AF_M4A;
        dst.dwBitRate = 128;
        ASSERT_EQ(codec.ConvertToAAC(&src, &dst, nullptr, 3000), 1);
        const double seconds = ProbedSeconds(dir.file("out.m4a"));
        EXPECT_GE(seconds, 29.0);
        // The stop waits for an event, so the file may run past 29 seconds. The upper bound leaves
        // room for that yet stays below the 40 of a conversion that never stopped.
        EXPECT_LT(seconds, 39.0);
        dst.dwAudioFormat = AF_WAV;
        // The same records with a WAV target are refused with 0: the conversion writes only AAC or
        // M4A.
        EXPECT_EQ(codec.ConvertToAAC(&src, &dst, nullptr, 0), 0);
    }
}

}  // namespace
