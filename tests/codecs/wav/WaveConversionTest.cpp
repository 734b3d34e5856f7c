// The WAV codec's write-and-convert graph: a WAV file to another rate, channel count and bit depth.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "codecs/base/ImportAudio.h"
#include "codecs/dshow/GraphToolkit.h"
#include "support/GraphTestHelpers.h"
#include "platform/win32/Sync.h"
#include "support/RecordingWindow.h"
#include "support/TestFiles.h"

namespace {

using graphtest::ReadWav;
using graphtest::UpwardZeroCrossings;
using graphtest::WavFile;
using testsupport::RecordingWindow;
using testsupport::ScratchDir;
using Message = testsupport::RecordingWindow::Message;

struct Target {
    WORD rate, channels, bits;
};

// The record of the format a conversion is to write.
CSoundFileInfo TargetRecord(const Target& t) {
    CSoundFileInfo dst;
    dst.wSampleRate = t.rate;
    dst.wChannels = t.channels;
    dst.wfx.wBitsPerSample = t.bits;
    return dst;
}

class ConvertWaveFile : public ::testing::TestWithParam<Target> {};

TEST_P(ConvertWaveFile, WritesTheTargetFormat) {
    const Target t = GetParam();
    ScratchDir dir;
    const std::string in = dir.file("save00.wav"), out = dir.file("out.wav");
    testsupport::WriteTestWav(in, 44100, 2, 16, testsupport::SineTone(44100, 2, 44100 * 3, 440, 0.5));
    CImportAudio owner;
    CSoundFileInfo dst = TargetRecord(t);
    dst.dwDuration = 3;
    RecordingWindow wnd;
    ASSERT_EQ(CGraphToolkit::ConvertWaveFile(owner.m_bStop, in.c_str(), &dst, out.c_str(), &wnd), S_OK);
    WavFile w = ReadWav(out);
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.rate, t.rate);
    EXPECT_EQ(w.channels, t.channels);
    EXPECT_EQ(w.bits, t.bits);
    EXPECT_NEAR(static_cast<double>(w.Frames()), 3.0 * t.rate, 2.0);
    EXPECT_NEAR(static_cast<double>(UpwardZeroCrossings(w)), 3 * 440, 3.0);
    // Progress runs over the second half of the per-mille scale (the first half was the track write).
    const auto progress = wnd.Messages(WM_IMPORT_PROGRESS);
    ASSERT_FALSE(progress.empty());
    for (const Message& m : progress) {
        EXPECT_EQ(m.wParam, 1000u);
        EXPECT_GE(m.lParam, 500);
        EXPECT_LE(m.lParam, 1000);
    }
    EXPECT_EQ(progress.back().lParam, 1000);
    // A message only when the value moves: at most one per second of audio, after the first.
    for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_GT(progress[i].lParam, progress[i - 1].lParam);
    EXPECT_LE(progress.size(), 1u + dst.dwDuration);
}

INSTANTIATE_TEST_SUITE_P(Targets, ConvertWaveFile,
                         ::testing::Values(Target{22050, 1, 8}, Target{48000, 2, 16}, Target{8000, 1, 16}));

TEST(ConvertWaveFileFailures, AGraphThatCannotBeBuiltLeavesNoTarget) {
    ScratchDir dir;
    const std::string out = dir.file("out.wav");
    testsupport::WriteBytes(out, {1, 2, 3});
    CImportAudio owner;
    CSoundFileInfo dst = TargetRecord({22050, 1, 8});
    EXPECT_TRUE(FAILED(
        CGraphToolkit::ConvertWaveFile(owner.m_bStop, dir.file("missing.wav").c_str(), &dst, out.c_str(), nullptr)));
    EXPECT_FALSE(std::filesystem::exists(out));
    // A bit depth the converter does not know.
    const std::string in = dir.file("in.wav");
    testsupport::WriteTestWav(in, 8000, 1, 16, testsupport::SineTone(8000, 1, 800, 440, 0.5));
    dst.wfx.wBitsPerSample = 12;
    EXPECT_TRUE(FAILED(CGraphToolkit::ConvertWaveFile(owner.m_bStop, in.c_str(), &dst, out.c_str(), nullptr)));
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(ConvertWaveFileFailures, StopRequestDeletesTheTargetAndSaysSo) {
    ScratchDir dir;
    const std::string in = dir.file("in.wav"), out = dir.file("out.wav");
    testsupport::WriteTestWav(in, 44100, 2, 16, testsupport::SineTone(44100, 2, 44100 * 30, 440, 0.5));
    CImportAudio owner;
    CSoundFileInfo dst = TargetRecord({48000, 1, 16});
    dst.dwDuration = 30;
    RecordingWindow wnd;
    // The host asks to stop as soon as the first progress message arrives.
    wnd.onMessage = [&owner](const Message& m) {
        if (m.message == WM_IMPORT_PROGRESS) owner.SetStopProcess();
    };
    EXPECT_EQ(CGraphToolkit::ConvertWaveFile(owner.m_bStop, in.c_str(), &dst, out.c_str(), &wnd), S_FALSE);
    EXPECT_EQ(wnd.Messages().back(), (Message{WM_IMPORT_ABORTED, static_cast<WPARAM>(-1), -1}));
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(ConvertWaveFileFailures, StopFromAnotherThread) {
    ScratchDir dir;
    const std::string in = dir.file("in.wav"), out = dir.file("out.wav");
    testsupport::WriteTestWav(in, 44100, 2, 16, testsupport::SineTone(44100, 2, 44100 * 20, 440, 0.5));
    CImportAudio owner;
    CSoundFileInfo dst = TargetRecord({22050, 2, 16});
    std::thread host([&owner] {
        Sleep(5);
        owner.SetStopProcess();
    });
    const HRESULT result = CGraphToolkit::ConvertWaveFile(owner.m_bStop, in.c_str(), &dst, out.c_str(), nullptr);
    host.join();
    // Either the stop came in time (no target) or the conversion had finished (a whole target).
    if (result != S_OK)
        EXPECT_FALSE(std::filesystem::exists(out));
    else
        EXPECT_TRUE(ReadWav(out).ok);
}

}  // namespace
