// A stop from another thread during every kind of run of the AAC and AMR codecs: the run ends within a
// fraction of a second with WM_IMPORT_ABORTED, and a file cut short by it is still a valid file.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "codecs/dshow/ImportAac.h"
#include "codecs/dshow/ImportAmr.h"
#include "tests/codecs/dshow/CodecFiles.h"
#include "platform/win32/Sync.h"
#include "support/RecordingWindow.h"

namespace {

using codectest::Files;
using testsupport::ScratchDir;
using Clock = std::chrono::steady_clock;

struct StopCase {
    const char* name;
    // Runs the operation on `codec` with the window; its result.
    std::function<int(CImportAudio& codec, CSoundFileInfo& src, CSoundFileInfo& dst, CWnd* wnd)> run;
    bool aac;
    // The source: a file decoded by the codec, or tracks to save (WAV).
    bool fromTracks;
    // The file the run writes at dst, which must be valid after the stop (null: none).
    const char* out;
};

class GraphCodecStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(GraphCodecStop, EndsTheRunAtOnceWithAbortedAndLeavesValidFiles) {
    const StopCase c = GetParam();
    ScratchDir temp;
    std::unique_ptr<codectest::Decoded> tracks;
    CSoundFileInfo src, dst;
    src.strTempFolder = dst.strTempFolder = temp.path().string();
    if (c.fromTracks) {
        tracks = codectest::DecodeThroughFacade(Files().longWav, temp.path().string());
        ASSERT_TRUE(tracks->ok);
        src = tracks->info;
        src.pData = nullptr;
        dst = codectest::SaveRecord(*tracks, c.aac ? AF_M4A : AF_AMR, temp.file(c.out), c.aac ? 128 : 12200);
    } else {
        src.strFilePath = c.aac ? Files().longM4a : Files().longAmr;
        src.dwDuration = 120;
        dst.dwAudioFormat = c.aac ? AF_M4A : AF_AMR;
        dst.strFilePath = temp.file(c.out ? c.out : "unused");
        dst.dwDuration = 60;
    }
    std::unique_ptr<CImportAudio> codec;
    if (c.aac)
        codec = std::make_unique<CImportAac>();
    else
        codec = std::make_unique<CImportAmr>();

    // The host thread asks to stop once the first progress message is in.
    testsupport::RecordingWindow wnd;
    std::atomic<bool> progressed{false};
    std::atomic<Clock::rep> stoppedAt{0};
    wnd.onMessage = [&](const testsupport::RecordingWindow::Message& m) {
        if (m.message != WM_IMPORT_ABORTED) progressed = true;
    };
    std::thread host([&] {
        for (int i = 0; i < 20000 && !progressed; ++i) Sleep(1);
        stoppedAt = Clock::now().time_since_epoch().count();
        codec->SetStopProcess();
    });
    const int result = c.run(*codec, src, dst, &wnd);
    const auto returned = Clock::now();
    host.join();
    EXPECT_EQ(result, 0);
    ASSERT_FALSE(wnd.Messages().empty());
    EXPECT_EQ(wnd.Messages().back(),
              (testsupport::RecordingWindow::Message{WM_IMPORT_ABORTED, static_cast<WPARAM>(-1), -1}));
    const auto took = returned - Clock::time_point(Clock::duration(stoppedAt.load()));
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 500);
    if (c.out) {
        // What was written before the stop is a whole file of its format.
        const auto back = testsupport::FfmpegDecode(temp, dst.strFilePath.ToUtf8());
        ASSERT_TRUE(back.ok);
        EXPECT_GT(back.Frames(), 0u);
    }
}

int Decode(CImportAudio& codec, CSoundFileInfo& src, CSoundFileInfo&, CWnd* wnd) {
    return codec.GetPCMData(&src, wnd, 1);
}
int Save(CImportAudio& codec, CSoundFileInfo& src, CSoundFileInfo& dst, CWnd* wnd) {
    return codec.SaveFile(&src, &dst, wnd);
}
int Encode(CImportAudio& codec, CSoundFileInfo&, CSoundFileInfo& dst, CWnd* wnd) {
    return codec.EncodeFile(Files().longWav, &dst, wnd, 0);
}
int Convert(CImportAudio& codec, CSoundFileInfo& src, CSoundFileInfo& dst, CWnd* wnd) {
    return codec.ConvertToWave(&src, &dst, wnd, 0);
}

INSTANTIATE_TEST_SUITE_P(Runs, GraphCodecStop,
                         ::testing::Values(StopCase{"AacDecode", Decode, true, false, nullptr},
                                           StopCase{"AacSave", Save, true, true, "cut.m4a"},
                                           StopCase{"AacEncode", Encode, true, false, "cut.m4a"},
                                           StopCase{"AacConvert", Convert, true, false, "cut.wav"},
                                           StopCase{"AmrDecode", Decode, false, false, nullptr},
                                           StopCase{"AmrSave", Save, false, true, "cut.amr"},
                                           StopCase{"AmrEncode", Encode, false, false, "cut.amr"},
                                           StopCase{"AmrConvert", Convert, false, false, "cut.wav"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
