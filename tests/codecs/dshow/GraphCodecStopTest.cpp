// A stop from another thread during every kind of run of the graph codecs that read and write (AAC, AMR) and
// during the decodes of those that only read (Ogg, WMA): the run ends within a fraction of a second with one
// WM_IMPORT_ABORTED, its last message, and a file cut short by it is still a valid file.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <tuple>
#include <utility>

#include "codecs/dshow/ImportAac.h"
#include "codecs/dshow/ImportAmr.h"
#include "codecs/dshow/ImportOgg.h"
#include "codecs/dshow/ImportWma.h"
#include "platform/win32/Sync.h"
#include "support/MediaTools.h"
#include "support/RecordingWindow.h"
#include "tests/codecs/dshow/CodecFiles.h"

namespace {

using codectest::Files;
using testsupport::ScratchDir;
using Clock = std::chrono::steady_clock;

enum class Kind { Aac, Amr, Ogg, Wma };

struct StopCase {
    const char* name;
    // Runs the operation on `codec` with the window; its result.
    std::function<int(CImportAudio& codec, CSoundFileInfo& src, CSoundFileInfo& dst, CWnd* wnd)> run;
    Kind kind;
    // The source: a file decoded by the codec, or tracks to save (WAV).
    bool fromTracks;
    // The file the run writes at dst, which must be valid after the stop (null: none).
    const char* out;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

// The long Ogg and WMA sources, made by ffmpeg for the cases that read them only.
struct LongFiles {
    ScratchDir dir;
    std::string ogg = dir.file("long.ogg"), wma = dir.file("long.wma");
    LongFiles() {
        testsupport::Ffmpeg(testsupport::ToneInput(200, 44100, 2) + " -c:a libvorbis -q:a 0 " +
                            testsupport::ShellQuote(ogg));
        testsupport::Ffmpeg(testsupport::ToneInput(600, 44100, 2) + " -c:a wmav2 " + testsupport::ShellQuote(wma));
    }
};
const LongFiles& Long() {
    static const LongFiles files;
    return files;
}

// The long source each codec reads, and its length in seconds.
std::pair<std::string, DWORD> LongSource(Kind kind) {
    switch (kind) {
    case Kind::Aac: return {Files().longM4a, 120};
    case Kind::Amr: return {Files().longAmr, 120};
    case Kind::Ogg: return {Long().ogg, 200};
    case Kind::Wma: return {Long().wma, 600};
    }
    return {};
}

std::unique_ptr<CImportAudio> MakeCodec(Kind kind) {
    switch (kind) {
    case Kind::Aac: return std::make_unique<CImportAac>();
    case Kind::Amr: return std::make_unique<CImportAmr>();
    case Kind::Ogg: return std::make_unique<CImportOgg>();
    case Kind::Wma: return std::make_unique<CImportWma>();
    }
    return nullptr;
}

class GraphCodecStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(GraphCodecStop, EndsTheRunAtOnceWithAbortedAndLeavesValidFiles) {
    const StopCase c = GetParam();
    ScratchDir temp;
    std::unique_ptr<codectest::Decoded> tracks;
    CSoundFileInfo src, dst;
    src.strTempFolder = dst.strTempFolder = temp.path().string();
    const bool aac = c.kind == Kind::Aac;
    if (c.fromTracks) {
        tracks = codectest::DecodeThroughFacade(Files().longWav, temp.path().string());
        ASSERT_TRUE(tracks->ok);
        src = tracks->info;
        src.pData = nullptr;
        dst = codectest::SaveRecord(*tracks, aac ? AF_M4A : AF_AMR, temp.file(c.out), aac ? 128 : 12200);
    } else {
        std::tie(src.strFilePath, src.dwDuration) = LongSource(c.kind);
        dst.dwAudioFormat = aac ? AF_M4A : AF_AMR;
        dst.strFilePath = temp.file(c.out ? c.out : "unused");
        dst.dwDuration = 60;
    }
    std::unique_ptr<CImportAudio> codec = MakeCodec(c.kind);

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
    EXPECT_EQ(wnd.Messages(WM_IMPORT_ABORTED).size(), 1u);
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
                         ::testing::Values(StopCase{"AacDecode", Decode, Kind::Aac, false, nullptr},
                                           StopCase{"AacSave", Save, Kind::Aac, true, "cut.m4a"},
                                           StopCase{"AacEncode", Encode, Kind::Aac, false, "cut.m4a"},
                                           StopCase{"AacConvert", Convert, Kind::Aac, false, "cut.wav"},
                                           StopCase{"AmrDecode", Decode, Kind::Amr, false, nullptr},
                                           StopCase{"AmrSave", Save, Kind::Amr, true, "cut.amr"},
                                           StopCase{"AmrEncode", Encode, Kind::Amr, false, "cut.amr"},
                                           StopCase{"AmrConvert", Convert, Kind::Amr, false, "cut.wav"},
                                           StopCase{"OggDecode", Decode, Kind::Ogg, false, nullptr},
                                           StopCase{"WmaDecode", Decode, Kind::Wma, false, nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
