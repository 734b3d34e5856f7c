// The generic converter CImportConvert: its probe's kind table, the playback graphs with the renderer
// replaced by the encoder, posted messages, its limit and per-mille progress rules (a stand-in Ogg filter
// and encoder give any duration in a moment), AMR modes and AAC bit rates, and its failures.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "codecs/dshow/ImportConvert.h"
#include "support/GraphTestHelpers.h"
#include "support/MediaTools.h"
#include "support/RecordingWindow.h"
#include "support/TestFiles.h"
#include "tests/codecs/dshow/GraphCodecFakes.h"
#include "tests/codecs/dshow/GraphCodecTestSupport.h"

namespace {

using namespace codectest;
using testsupport::Ffmpeg;
using testsupport::RecordingWindow;
using testsupport::ScratchDir;
using testsupport::ShellQuote;
using testsupport::ToneInput;

FakeOggSource Tone(double seconds, int rate = 8000, int channels = 1) {
    FakeOggSource s;
    s.seconds = seconds;
    s.rate = rate;
    s.channels = channels;
    return s;
}

// A record for ConvertToAAC from the stand-in Ogg filter, as the facade fills it.
struct AacJob {
    Record src, dst;
    AacJob(const ScratchDir& dir, DWORD duration, DWORD target, DWORD kbits, WORD rate = 8000)
        : src(dir.file("in.ogg"), dir.path().string()), dst(dir.file("out.bin"), dir.path().string()) {
        src.dwAudioFormat = AF_OGG;
        src.dwDuration = duration;
        src.wSampleRate = rate;
        dst.dwAudioFormat = target;
        dst.dwBitRate = kbits;
        dst.wfx = dshow::MakePcmFormat(2, rate, 16);
    }
};

TEST(ImportConvert, ProbeMapsStreamKindsAndKeepsBitsPerSecond) {
    ScratchDir dir;
    const std::string tone = ToneInput(2, 44100, 2);
    ASSERT_TRUE(Ffmpeg(tone + " -c:a wmav2 -b:a 128k " + ShellQuote(dir.file("a.wma"))));
    ASSERT_TRUE(Ffmpeg(tone + " -c:a aac -b:a 96k " + ShellQuote(dir.file("a.m4a"))));
    ASSERT_TRUE(Ffmpeg(tone + " -c:a flac " + ShellQuote(dir.file("a.flac"))));
    struct Case {
        const char* file;
        DWORD format;
    };
    for (const Case c : {Case{"a.wma", AF_WMA}, Case{"a.m4a", AF_AAC}, Case{"a.flac", AF_AAC}}) {
        CImportConvert codec;
        Record info;
        ASSERT_EQ(codec.OpenFile(CString(dir.file(c.file)), &info), 1) << c.file;
        EXPECT_EQ(info.dwAudioFormat, c.format) << c.file;
        EXPECT_EQ(info.dwDuration, 2u) << c.file;
        EXPECT_GT(info.dwBitRate, 1000u) << c.file;  // bit/s, not kbit/s
    }
    testsupport::WriteBytes(dir.file("empty.bin"), {});
    CImportConvert codec;
    Record none;
    EXPECT_EQ(codec.OpenFile(CString(dir.file("empty.bin")), &none), 0);
}

TEST(ImportConvert, ConvertToWavePostsLimitAndSecondsAndEndsAtTheLimit) {
    ScratchDir dir;
    // RenderFile picks the Ogg filter by the file's content; the stand-in then gives a long tone (much
    // longer than the limit, as the graph is not clocked).
    const std::string ogg = dir.file("in.ogg");
    ASSERT_TRUE(Ffmpeg(ToneInput(1, 8000, 1) + " -c:a libvorbis " + ShellQuote(ogg)));
    FakeOggScope fake(Tone(2000));
    struct Case {
        DWORD limit;
        bool endsEarly;
        DWORD wParam;
    };
    for (const Case c : {Case{0, false, 2000}, Case{100, false, 2000}, Case{3050, true, 30}}) {
        FakeEncoderScope encoder;
        CImportConvert codec;
        Record src(ogg, dir.path().string()), dst(dir.file("out.wav"), dir.path().string());
        src.dwDuration = 2000;
        RecordingWindow wnd;
        ASSERT_EQ(codec.ConvertToWave(&src, &dst, &wnd, c.limit), 1) << c.limit;
        EXPECT_EQ(src.strWavePath, dst.strFilePath);
        const FakeEncoderLog log = encoder.Log();
        EXPECT_EQ(log.settings.nOutputKind, 5);
        EXPECT_EQ(log.endOfInputCalls > 0, c.endsEarly) << c.limit;
        if (c.endsEarly) {
            EXPECT_LT(log.bytes, 2000u * 8000 * 2);
        } else {
            EXPECT_EQ(log.bytes, 2000u * 8000 * 2);
        }
        // Posted: nothing arrives until the host's thread runs its messages.
        EXPECT_TRUE(wnd.Messages(WM_CONVERT_PROGRESS).empty());
        wnd.Pump();
        const auto progress = wnd.Messages(WM_CONVERT_PROGRESS);
        ASSERT_FALSE(progress.empty());
        LPARAM last = 0;
        for (const auto& m : progress) {
            EXPECT_EQ(m.wParam, c.wParam);
            EXPECT_GE(m.lParam, last);
            last = m.lParam;
        }
        if (c.endsEarly) {
            EXPECT_GE(progress.back().lParam, 30);
        }
    }
}

TEST(ImportConvert, ConvertToAacPostsRoundedUpPerMilleOncePerSecondAndNeverEndsEarly) {
    ScratchDir dir;
    // A source longer than its rounded duration says: the per mille reaches 1000 before the end, which the
    // run must still reach.
    FakeOggScope fake(Tone(45));
    FakeEncoderScope encoder;
    CImportConvert codec;
    AacJob job(dir, 30, AF_AAC, 128);
    RecordingWindow wnd;
    ASSERT_EQ(codec.ConvertToAAC(&job.src, &job.dst, &wnd, 0), 1);
    wnd.Pump();
    const auto progress = wnd.Messages(WM_CONVERT_PROGRESS);
    // None at second 0; one for each second after, the per mille of 30 s rounded up, reaching 1000 at the
    // thirtieth and held there to the end of the 45 s input.
    const LPARAM perMille[] = {34,  67,  100, 134, 167, 200, 234, 267, 300, 334, 367, 400, 434, 467, 500,
                               534, 567, 600, 634, 667, 700, 734, 767, 800, 834, 867, 900, 934, 967, 1000};
    ASSERT_GE(progress.size(), 44u);
    for (std::size_t i = 0; i < progress.size(); ++i) {
        EXPECT_EQ(progress[i].wParam, 1000u);
        EXPECT_EQ(progress[i].lParam, i < std::size(perMille) ? perMille[i] : 1000) << i;
    }
    const FakeEncoderLog log = encoder.Log();
    EXPECT_EQ(log.endOfInputCalls, 0);
    EXPECT_EQ(log.bytes, 45u * 8000 * 4);
    EXPECT_EQ(log.channels, 2);  // the ACM wrapper gave the target's format
}

TEST(ImportConvert, ConvertToAacRunsToTheEndForAThousandSecondsOrNoDuration) {
    ScratchDir dir;
    struct Case {
        double toneSeconds;
        DWORD duration;
    };
    for (const Case c : {Case{1003, 1000}, Case{3, 0}}) {
        FakeOggScope fake(Tone(c.toneSeconds));
        FakeEncoderScope encoder;
        CImportConvert codec;
        AacJob job(dir, c.duration, AF_M4A, 64);
        RecordingWindow wnd;
        ASSERT_EQ(codec.ConvertToAAC(&job.src, &job.dst, &wnd, 0), 1) << c.duration;
        const FakeEncoderLog log = encoder.Log();
        EXPECT_EQ(log.endOfInputCalls, 0) << c.duration;
        EXPECT_EQ(log.bytes, static_cast<unsigned long long>(c.toneSeconds * 8000) * 4) << c.duration;
        wnd.Pump();
        const auto progress = wnd.Messages(WM_CONVERT_PROGRESS);
        if (c.duration == 0) {
            EXPECT_TRUE(progress.empty());
        } else {
            ASSERT_FALSE(progress.empty());
            EXPECT_EQ(progress.back().lParam, 1000);  // never past the whole
        }
    }
}

TEST(ImportConvert, ConvertToAacSetsTheOutputKindAndBitRate) {
    ScratchDir dir;
    FakeOggScope fake(Tone(1, 44100, 2));
    struct Case {
        DWORD target, bitRate;
        WORD rate;
        LONG kind, coding, field1, field2;
    };
    for (const Case c : {Case{AF_AMR, 12200, 8000, 4, 2, 0, 7}, Case{AF_AMR, 5900, 8000, 4, 2, 0, 2},
                         Case{AF_AMR, 4750, 8000, 4, 2, 0, 0}, Case{AF_AMR, 10200, 8000, 4, 2, 0, 6},
                         Case{AF_AAC, 600, 44100, 3, 1, 529200, 0}, Case{AF_AAC, 128, 44100, 3, 1, 128000, 0},
                         Case{AF_M4A, 96, 22050, 2, 1, 96000, 0}, Case{AF_QCP, 0, 8000, 4, 4, 0, 0},
                         Case{AF_QCP, 14000, 8000, 4, 4, 14000, 0}}) {
        FakeEncoderScope encoder;
        CImportConvert codec;
        AacJob job(dir, 1, c.target, c.bitRate, c.rate);
        ASSERT_EQ(codec.ConvertToAAC(&job.src, &job.dst, nullptr, 0), 1);
        const FakeEncoderLog log = encoder.Log();
        EXPECT_EQ(log.settings.nOutputKind, c.kind);
        EXPECT_EQ(log.settings.nCodingCode, c.coding);
        EXPECT_EQ(log.settings.nConstant, 1);
        ASSERT_TRUE(log.bitrateSet);
        EXPECT_EQ(log.bitrate.nBitRate, c.field1) << c.bitRate;
        EXPECT_EQ(log.bitrate.nAmrMode, c.field2) << c.bitRate;
        EXPECT_EQ(log.rate, c.rate);
    }
    // Any other target is refused before anything is made or written.
    for (DWORD target : {AF_WAV, AF_MP3, 0u}) {
        FakeEncoderScope encoder;
        CImportConvert codec;
        AacJob job(dir, 1, target, 128);
        EXPECT_EQ(codec.ConvertToAAC(&job.src, &job.dst, nullptr, 0), 0);
        EXPECT_TRUE(encoder.Log().fileName.empty());
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.bin")));
    }
}

TEST(ImportConvert, WhatCannotBePlayedOrHasNoSoundFails) {
    ScratchDir dir;
    std::vector<std::uint8_t> noise(30000);
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 11);
    testsupport::WriteBytes(dir.file("noise.bin"), noise);
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=64x48:rate=10:d=1 -c:v wmv2 " + ShellQuote(dir.file("silent.wmv"))));
    CImportConvert codec;
    {
        Record src(dir.file("noise.bin"), dir.path().string()), dst(dir.file("out.wav"), dir.path().string());
        EXPECT_LT(codec.ConvertToWave(&src, &dst, nullptr, 0), 0);
        src.dwAudioFormat = AF_CONVERT;
        dst.dwAudioFormat = AF_AAC;
        dst.wfx = dshow::MakePcmFormat(2, 44100, 16);
        EXPECT_LT(codec.ConvertToAAC(&src, &dst, nullptr, 0), 0);
    }
    {
        Record src(dir.file("silent.wmv"), dir.path().string()), dst(dir.file("out.wav"), dir.path().string());
        EXPECT_EQ(codec.ConvertToWave(&src, &dst, nullptr, 0), static_cast<int>(VFW_E_INVALIDMEDIATYPE));
        // A WMA source whose front end finds no audio has no renderer either.
        src.dwAudioFormat = AF_WMA;
        dst.dwAudioFormat = AF_AAC;
        dst.wfx = dshow::MakePcmFormat(2, 44100, 16);
        EXPECT_EQ(codec.ConvertToAAC(&src, &dst, nullptr, 0), static_cast<int>(VFW_E_INVALIDMEDIATYPE));
    }
}

TEST(ImportConvert, AStopFromAnotherThreadPostsAbortedAndEndsPromptly) {
    ScratchDir dir;
    const std::string wma = dir.file("long.wma");
    ASSERT_TRUE(Ffmpeg(ToneInput(600, 44100, 2) + " -c:a wmav2 " + ShellQuote(wma)));
    CImportConvert codec;
    Record src(wma, dir.path().string()), dst(dir.file("out.wav"), dir.path().string());
    ASSERT_EQ(codec.OpenFile(src.strFilePath, &src), 1);
    RecordingWindow wnd;
    const auto start = std::chrono::steady_clock::now();
    {
        // Posted messages do not reach the window while the conversion runs: the stop comes after a moment.
        std::thread stopper([&codec] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            codec.SetStopProcess();
        });
        EXPECT_EQ(codec.ConvertToWave(&src, &dst, &wnd, 0), 0);
        stopper.join();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    wnd.Pump();
    const auto aborted = wnd.Messages(WM_IMPORT_ABORTED);
    ASSERT_EQ(aborted.size(), 1u);
    EXPECT_EQ(aborted[0].wParam, static_cast<WPARAM>(-1));
}

}  // namespace
