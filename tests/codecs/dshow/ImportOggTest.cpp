// The Ogg codec CImportOgg: its probe, decoding into tracks and WAV files, the two message boxes, the
// refused save and its limited conversions, on files made by ffmpeg and on a stand-in Ogg filter.
#include <gtest/gtest.h>

#include "codecs/dshow/ImportOgg.h"
#include "codecs/dshow/ImportWma.h"
#include "facade/AudioImport.h"
#include "platform/com/ComInit.h"
#include "support/AudioTools.h"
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

// The length of audio and the duration the info reports are separate arguments, so a test can let
// them disagree: the first probe test claims 61,600 ms for a source of one second. The format is
// 8,000 Hz mono unless the test changes it afterwards.
FakeOggSource Source(double seconds, double reportedMs, LONG bitRate) {
    FakeOggSource s;
    s.seconds = seconds;
    s.info.wChannels = 1;
    s.info.wSampleRate = 8000;
    s.info.nBitRate = bitRate;
    s.info.dDurationMs = reportedMs;
    return s;
}

TEST(ImportOgg, ProbeRoundsTheDurationAndGivesKilobits) {
    FakeOggSource source = Source(1, 61600, 112000);
    source.info.wChannels = 2;
    source.info.wSampleRate = 44100;
    FakeOggScope fake(source);
    CImportOgg ogg;
    Record info;
    ASSERT_EQ(ogg.OpenFile(CString(u"any.ogg"), &info), 1);
    EXPECT_EQ(info.dwAudioFormat, AF_OGG);
    EXPECT_EQ(info.wChannels, 2);
    EXPECT_EQ(info.wSampleRate, 44100);
    // 61,600 ms is 61.6 seconds, rounded up to 62.
    EXPECT_EQ(info.dwDuration, 62u);
    // The frames come from the rounded seconds: 62 * 44,100 = 2,734,200, not the 2,716,560 that
    // 61.6 seconds would give.
    EXPECT_EQ(info.dwFrames, 2734200u);
    EXPECT_EQ(info.dwBitRate, 112u);
}

TEST(ImportOgg, ProbeOfARealFileAndOfWhatIsNotOgg) {
    ScratchDir dir;
    const std::string ogg = dir.file("tone.ogg");
    ASSERT_TRUE(Ffmpeg(ToneInput(3, 44100, 2) + " -c:a libvorbis -b:a 128k " + ShellQuote(ogg)));
    testsupport::WriteBytes(dir.file("empty.ogg"), {});
    CImportOgg codec;
    Record info;
    ASSERT_EQ(codec.OpenFile(CString(ogg), &info), 1);
    EXPECT_EQ(info.dwDuration, 3u);
    EXPECT_EQ(info.dwFrames, 3u * 44100);
    // A loose lower bound, because 128k is only a target for the Vorbis encoder; it still tells
    // kilobits from a rate that was never filled in.
    EXPECT_GT(info.dwBitRate, 64u);
    Record none;
    // An empty file and a missing one give the same plain 0, not an error code of their own.
    EXPECT_EQ(codec.OpenFile(CString(dir.file("empty.ogg")), &none), 0);
    EXPECT_EQ(codec.OpenFile(CString(dir.file("missing.ogg")), &none), 0);
}

TEST(ImportOgg, SavingIntoOggOrWmaIsRefusedWithOneOfOne) {
    CImportOgg ogg;
    CImportWma wma;
    // The casts give both list entries the one base pointer type that a braced list in a range-for
    // needs.
    for (CImportAudio* codec : {static_cast<CImportAudio*>(&ogg), static_cast<CImportAudio*>(&wma)}) {
        Record src, dst;
        RecordingWindow wnd;
        EXPECT_EQ(codec->SaveFile(&src, &dst, &wnd), 0);
        const auto progress = wnd.Messages(WM_IMPORT_PROGRESS);
        // An ASSERT, so that a missing message ends the test before progress[0] is read.
        ASSERT_EQ(progress.size(), 1u);
        EXPECT_EQ(progress[0].wParam, 1u);
        EXPECT_EQ(progress[0].lParam, 1);
        // Without a window there is nobody to tell, and the refusal has to come back as the same
        // 0.
        EXPECT_EQ(codec->SaveFile(&src, &dst, nullptr), 0);
    }
}

// The decoded WAV file is named in the temporary folder; without one the name would be in the root folder.
TEST(ImportOgg, OggAndWmaRefuseToDecodeWithoutATemporaryFolder) {
    ScratchDir dir;
    const std::string ogg = dir.file("tone.ogg"), wma = dir.file("tone.wma");
    ASSERT_TRUE(Ffmpeg(ToneInput(1, 8000, 1) + " -c:a libvorbis " + ShellQuote(ogg)));
    ASSERT_TRUE(Ffmpeg(ToneInput(1, 8000, 1) + " -c:a wmav2 " + ShellQuote(wma)));
    CImportOgg oggCodec;
    CImportWma wmaCodec;
    const auto rootBefore = testsupport::FolderEntries("/");
    for (const auto& [codec, path] : {std::pair<CImportAudio*, std::string>{&oggCodec, ogg}, {&wmaCodec, wma}}) {
        SCOPED_TRACE(path);
        // The second argument is the record's temporary folder, left empty here; the other tests
        // pass the scratch folder.
        Record info(path, "");
        // Probing needs no temporary folder, so it succeeds and the refusals below belong to the
        // decode alone.
        ASSERT_EQ(codec->OpenFile(info.strFilePath, &info), 1);
        EXPECT_EQ(codec->GetPCMData(&info, nullptr, 1), 0);
        // The last argument chooses whether tracks are loaded from the decoded file. The folder is
        // needed either way, since the WAV file is written first.
        EXPECT_EQ(codec->GetPCMData(&info, nullptr, 0), 0);
        EXPECT_EQ(info.pTrackList, nullptr);
    }
    EXPECT_EQ(testsupport::FolderEntries("/"), rootBefore);
}

TEST(ImportOgg, AnAbortedDecodeShowsTheEventCodeAndLeavesTheTracksAlone) {
    ScratchDir dir;
    FakeOggSource source = Source(5, 5000, 64000);
    // The source breaks off at 1.5 of its 5 seconds, so the graph is already running when the
    // error arrives.
    source.failAfterSeconds = 1.5;
    FakeOggScope fake(source);
    MessageBoxes boxes;
    CImportOgg ogg;
    Record info("any.ogg", dir.path().string());
    ASSERT_EQ(ogg.OpenFile(info.strFilePath, &info), 1);
    EXPECT_EQ(ogg.GetPCMData(&info, nullptr, 1), 0);
    // The number is the DirectShow event code that ended the run: 3 is EC_ERRORABORT. Both spaces
    // before it are part of the expected text.
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{u"Encoding Fail  3"});
    EXPECT_EQ(info.pTrackList, nullptr);
}

TEST(ImportOgg, AWaveFileThatCannotBeOpenedIsShown) {
    ScratchDir dir;
    FakeOggScope fake(Source(1, 1000, 64000));
    FakeEncoderScope encoder;  // writes no file
    MessageBoxes boxes;
    CImportOgg ogg;
    Record info("any.ogg", dir.path().string());
    ASSERT_EQ(ogg.OpenFile(info.strFilePath, &info), 1);
    // The graph itself runs through; the call fails afterwards, when it wants to load tracks from
    // a WAV file that the fake encoder did not write.
    EXPECT_EQ(ogg.GetPCMData(&info, nullptr, 1), 0);
    ASSERT_EQ(boxes.Texts().size(), 1u);
    // The name is taken from the record after the call, so the test does not depend on how the
    // codec names its WAV file.
    EXPECT_EQ(boxes.Texts()[0], u"file open fail. " + info.strWavePath.Str());
    // Without tracks to load the decode stands.
    EXPECT_EQ(ogg.GetPCMData(&info, nullptr, 0), 1);
    // Still one box in total, so the second decode showed none.
    EXPECT_EQ(boxes.Texts().size(), 1u);
}

TEST(ImportOgg, ConvertToAacReadsItsValueAsALimitAndEndsEarlyOnlyBeforeTheEnd) {
    ScratchDir dir;
    FakeOggScope fake(Source(6, 6000, 64000));
    // The limit is not simply hundredths of a second. 350 stops the 6-second source at 3 seconds,
    // but 100 acts like 0, meaning no limit, and the full 6 seconds are reported.
    struct Case {
        DWORD limit;
        bool endsEarly;
    };
    for (const Case c : {Case{0, false}, Case{100, false}, Case{350, true}}) {
        // A new scope for each round keeps the log to this one conversion.
        FakeEncoderScope encoder;
        CImportOgg ogg;
        Record src("any.ogg", dir.path().string()), dst(dir.file("out.m4a"), dir.path().string());
        ASSERT_EQ(ogg.OpenFile(src.strFilePath, &src), 1);
        dst.dwAudioFormat = AF_M4A;
        // The record holds kbit/s and the encoder gets bit/s, so 900 must arrive as 900,000.
        dst.dwBitRate = 900;
        RecordingWindow wnd;
        EXPECT_EQ(ogg.ConvertToAAC(&src, &dst, &wnd, c.limit), 1) << c.limit;
        const FakeEncoderLog log = encoder.Log();
        EXPECT_EQ(log.endOfInputCalls > 0, c.endsEarly) << c.limit;
        EXPECT_EQ(log.settings.nOutputKind, 2);
        EXPECT_EQ(log.settings.nCodingCode, 1);
        EXPECT_EQ(log.bitrate.nBitRate, 900000);  // no upper bound here
        // After the conversion the source record's wave path is the target file, not a name in the
        // temporary folder.
        EXPECT_EQ(src.strWavePath, dst.strFilePath);
        if (!c.endsEarly) {
            // 6 seconds * 8,000 frames * 2 bytes of a 16-bit mono frame = 96,000 bytes. The
            // stopped round is not held to a byte count.
            EXPECT_EQ(log.bytes, 6u * 8000 * 2);
        }
        // One message per second of position, none for second 0; wParam is the limit in seconds.
        const auto progress = wnd.Messages(WM_CONVERT_PROGRESS);
        ASSERT_FALSE(progress.empty());
        for (std::size_t i = 0; i < progress.size(); ++i) {
            EXPECT_EQ(progress[i].lParam, static_cast<LPARAM>(i + 1));
            EXPECT_EQ(progress[i].wParam, c.endsEarly ? 3u : 6u);
        }
    }
    // A target that is neither AAC nor M4A is not written.
    FakeEncoderScope encoder;
    CImportOgg ogg;
    Record src("any.ogg", dir.path().string()), dst(dir.file("out.amr"), dir.path().string());
    ogg.OpenFile(src.strFilePath, &src);
    dst.dwAudioFormat = AF_AMR;
    EXPECT_EQ(ogg.ConvertToAAC(&src, &dst, nullptr, 0), 0);
    // The refusal comes before the encoder is given a file name.
    EXPECT_TRUE(encoder.Log().fileName.empty());
}

TEST(ImportOgg, DecodesRealFilesIntoTracksAndWaveFiles) {
    ScratchDir dir;
    const std::string ogg = dir.file("tone.ogg");
    ASSERT_TRUE(Ffmpeg(ToneInput(3, 44100, 2) + " -c:a libvorbis " + ShellQuote(ogg)));
    ASSERT_TRUE(testsupport::DecodeToWav(ogg, dir.file("ffmpeg.wav")));
    // ffmpeg's own decode of the same file is the reference for the frame count here and for the
    // samples of the conversions below.
    const graphtest::WavFile theirs = graphtest::ReadWav(dir.file("ffmpeg.wav"));

    CImportOgg codec;
    Record info(ogg, dir.path().string());
    ASSERT_EQ(codec.OpenFile(info.strFilePath, &info), 1);
    RecordingWindow wnd;
    // The probe has to come first: the range of the first progress message is built from the
    // duration it stored in the record.
    ASSERT_EQ(codec.GetPCMData(&info, &wnd, 1), 1);
    EXPECT_EQ(info.TrackFrames(), theirs.Frames());
    EXPECT_EQ(info.wSampleRate, 44100);
    const auto progress = wnd.Messages(WM_IMPORT_PROGRESS);
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress.front().wParam, info.dwDuration + 10);  // 3 + 10, from the record of the probe

    struct Case {
        DWORD limit;
        double seconds;
    };
    // A limit of 150 keeps one second, while 0 converts all three.
    for (const Case c : {Case{0, 3.0}, Case{150, 1.0}}) {
        Record src(ogg, dir.path().string()), dst(dir.file("out.wav"), dir.path().string());
        ASSERT_EQ(codec.OpenFile(src.strFilePath, &src), 1);
        ASSERT_EQ(codec.ConvertToWave(&src, &dst, nullptr, c.limit), 1);
        const graphtest::WavFile ours = graphtest::ReadWav(dir.file("out.wav"));
        // The tolerance is 2 percent of a second, 882 frames.
        EXPECT_NEAR(static_cast<double>(ours.Frames()), c.seconds * 44100, 0.02 * 44100) << c.limit;
        // Both lengths are held against the same 3-second decode, so the limited file must match
        // it as well.
        EXPECT_LT(graphtest::LargestDifference(ours, theirs), 0.001);
    }
}

// A rate above 65,535 Hz: the record keeps its low 16 bits in wSampleRate and the whole rate in wfx, and the
// tracks and a converted WAV file carry the whole rate.
TEST(ImportOgg, OpensAndDecodesAFileAbove65535Hz) {
    ScratchDir dir;
    const std::string ogg = dir.file("fast.ogg");
    ASSERT_TRUE(Ffmpeg(ToneInput(2, 96000, 2, 1000.0) + " -c:a libvorbis " + ShellQuote(ogg)));

    CImportOgg codec;
    Record info(ogg, dir.path().string());
    ASSERT_EQ(codec.OpenFile(info.strFilePath, &info), 1);
    // 96,000 does not fit in a WORD; 96,000 - 65,536 = 30,464 is what remains.
    EXPECT_EQ(info.wSampleRate, static_cast<WORD>(96000));
    EXPECT_EQ(info.wfx.nSamplesPerSec, 96000u);
    EXPECT_EQ(info.wChannels, 2);
    EXPECT_EQ(info.dwDuration, 2u);
    // The frame count must use the whole rate: 192,000 frames, where the cut-down rate would give
    // 60,928.
    EXPECT_EQ(info.dwFrames, 2u * 96000);
    ASSERT_EQ(codec.GetPCMData(&info, nullptr, 1), 1);
    ASSERT_NE(info.pTrackList, nullptr);
    EXPECT_EQ(info.pTrackList->GetFirst()->dwSampleRate, 96000u);
    EXPECT_NEAR(static_cast<double>(info.TrackFrames()), 2.0 * 96000, 2000);

    // A fresh record, because the first one now has the tracks of the decode above.
    Record src(ogg, dir.path().string());
    CAudioImport facade;
    ASSERT_EQ(facade.OpenFile(src.strFilePath, &src), 1);
    ASSERT_EQ(facade.ConvertToWave(&src, CString(dir.file("out.wav")), nullptr, 0, 0, 0), 1);
    const testsupport::Decoded out = testsupport::FfmpegDecode(dir, dir.file("out.wav"));
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(out.rate, 96000);
    EXPECT_NEAR(static_cast<double>(out.Frames()), 2.0 * 96000, 2000);
    // At 96,000 Hz a 1,000 Hz tone has 96 samples a cycle. Audio resampled to 48,000 Hz but still
    // labelled 96,000 would measure 2,000 Hz here, which the rate check alone would miss.
    EXPECT_NEAR(testsupport::ToneFrequency(out.Channel(0, 4000), 96000), 1000.0, 1.0);
}

}  // namespace
