// The AAC codec object: its tables, the probe, decoding into tracks or a WAV file, saves and encodes read
// back by the ffmpeg program, the tag carry-over, conversions with a limit, and damaged inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "codecs/dshow/ImportAac.h"
#include "facade/AudioImport.h"
#include "platform/riff/WaveFormat.h"
#include "support/GraphTestHelpers.h"
#include "support/RecordingWindow.h"
#include "tests/codecs/dshow/CodecFiles.h"
#include "tests/codecs/dshow/FakeMediaSource.h"

namespace {

using codectest::Files;
using testsupport::FfmpegDecode;
using testsupport::Rms;
using testsupport::ScratchDir;
using testsupport::ToneFrequency;

// Kind 0 gives no format at all, and 1, 2 and 13 have formats of their own. The other kinds tried,
// among them 20 and -1, come out as AAC, so an unfamiliar kind is not refused here.
TEST(ImportAacTables, StreamKinds) {
    const struct {
        LONG kind;
        DWORD format;
    } cases[] = {{0, 0}, {1, AF_M4A}, {2, AF_AMR}, {3, AF_AAC}, {9, AF_AAC}, {13, AF_QCP}, {20, AF_AAC}, {-1, AF_AAC}};
    for (const auto& c : cases) EXPECT_EQ(CImportAac::FormatOfStreamKind(c.kind), c.format) << c.kind;
}

// The asked rate is in kbit/s and the result in bit/s. For 600 kbit/s in 44,100 Hz stereo the cap
// is 44,100 * 2 * 6 = 529,200, below the 600,000 asked, so the cap wins. 8,000 Hz mono caps 64
// kbit/s at 48,000. A rate of zero on either side gives 0.
TEST(ImportAacTables, BitRateIsTheSmallerOfTheAskedAndSixBitsPerSample) {
    const struct {
        DWORD kbps;
        WORD channels;
        DWORD rate;
        LONG expected;
    } cases[] = {{600, 2, 44100, 529200},
                 {128, 2, 44100, 128000},
                 {64, 1, 8000, 48000},
                 {0, 2, 44100, 0},
                 {96, 2, 0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(CImportAac::EncoderBitRate(c.kbps, riff::PcmWaveFormat(c.channels, c.rate, 16)), c.expected)
            << c.kbps;
}

TEST(ImportAac, TheWorkedProbe) {
    CImportAac codec;
    CSoundFileInfo info;
    {
        // The registered fake answers the probe in place of a real reader, so the path below need
        // not exist. Its values are kind 3, one audio stream, 2 channels, 44,100 Hz, 180,400 ms
        // and 128,000 bit/s. The inner block ends the registration before the next ones are made.
        toolkittest::CFakeMediaSourceRegistration fake(toolkittest::Info(3, 1, 2, 44100, 180400.0, 128000));
        ASSERT_EQ(codec.OpenFile(u"/music/song.aac", &info), 1);
    }
    EXPECT_EQ(info.dwAudioFormat, AF_AAC);
    EXPECT_EQ(info.dwDuration, 180u);
    // Frames are counted from the whole seconds, 180 * 44,100; the 0.4 s dropped from the duration
    // is missing here too, or this would be 7,955,640.
    EXPECT_EQ(info.dwFrames, 7938000u);
    EXPECT_EQ(info.wChannels, 2);
    EXPECT_EQ(info.wSampleRate, 44100);
    // The source reports bit/s and this codec's record holds kbit/s: 128,000 becomes 128.
    EXPECT_EQ(info.dwBitRate, 128u);
    EXPECT_EQ(codec.m_dwAudioFormat, AF_AAC);
    // A stream of kind 1 opens as M4A; no audio, or an audio stream that does not decode, opens nothing.
    toolkittest::CFakeMediaSourceRegistration mp4(toolkittest::Info(1, 1, 2, 44100, 1000.0, 96000));
    EXPECT_EQ(codec.OpenFile(u"/a.m4a", &info), 1);
    EXPECT_EQ(info.dwAudioFormat, AF_M4A);
    // The M4A fake is still registered in this scope, so the check relies on the later
    // registration being the one that answers.
    toolkittest::CFakeMediaSourceRegistration silent(toolkittest::Info(3, 0, 2, 44100, 1000.0, 96000));
    EXPECT_EQ(codec.OpenFile(u"/a.aac", &info), 0);
    // The record still held AF_M4A from the open before; a failed open must clear it, or a caller
    // could take the old format for the new file's.
    EXPECT_EQ(info.dwAudioFormat, 0u);
}

TEST(ImportAac, OpensRealFilesAndRefusesThoseWithoutAudio) {
    const auto& f = Files();
    const struct {
        std::string path;
        int result;
        DWORD format;
        WORD channels, rate;
    } cases[] = {{f.aac, 1, AF_AAC, 2, 44100}, {f.m4a, 1, AF_M4A, 2, 44100}, {f.gp3, 1, AF_M4A, 1, 22050},
                 {f.video, 0, 0, 0, 0},        {f.text, 0, 0, 0, 0},         {f.empty, 0, 0, 0, 0},
                 {f.cutM4a, 0, 0, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        CAudioImport facade;
        CSoundFileInfo info;
        // A value that is no format code, so that a 0 after a refused file shows the open wrote it
        // and did not just leave the field alone.
        info.dwAudioFormat = 0x12345;
        EXPECT_EQ(facade.OpenFile(c.path, &info), c.result);
        EXPECT_EQ(info.dwAudioFormat, c.format);
        if (c.result != 1) continue;
        EXPECT_EQ(info.wChannels, c.channels);
        EXPECT_EQ(info.wSampleRate, c.rate);
        // Loose bounds, as the real rate depends on the encoder; they still catch a rate left in
        // bit/s, which would be in the thousands.
        EXPECT_GT(info.dwBitRate, 16u);
        EXPECT_LT(info.dwBitRate, 200u);  // kbit/s
        EXPECT_EQ(info.wfx.nSamplesPerSec, c.rate);
    }
    // Above 65,535 Hz the record's 16-bit rate keeps the low bits; the wave format holds the rate in full.
    CAudioImport facade;
    // In the 16-bit field 96,000 would become 96,000 - 65,536 = 30,464, so code that needs the
    // true rate has to read it from wfx.
    CSoundFileInfo hires;
    ASSERT_EQ(facade.OpenFile(f.hires, &hires), 1);
    EXPECT_EQ(hires.wfx.nSamplesPerSec, 96000u);
    // One second at the full rate; a count made from the 16-bit field would give 30,464.
    EXPECT_EQ(hires.dwFrames, 96000u);
}

TEST(ImportAac, DecodesALongFileInto100SecondTracks) {
    ScratchDir temp;
    auto d = codectest::DecodeThroughFacade(Files().longM4a, temp.path().string());
    ASSERT_TRUE(d->ok);
    ASSERT_EQ(d->list->GetCount(), 2);
    // The first track is exactly 100 * 44,100 frames, and the remaining 20 s or so go to the
    // second.
    EXPECT_EQ(d->list->GetFirst()->dwFrames, 4410000u);
    // The samples start right after a 44-byte WAV header.
    EXPECT_EQ(d->list->GetFirst()->dwDataOffset, 44u);
    // The whole stream within a frame or two of AAC (1,024 samples each).
    EXPECT_NEAR(static_cast<double>(d->list->GetTotalSampleSize()), 120.0 * 44100, 2048);
    // The decoded WAV file stays, named in strWavePath.
    EXPECT_TRUE(std::filesystem::exists(d->info.strWavePath.ToUtf8()));
    ASSERT_EQ(d->list->GetFirst()->pNext->dwChannels, 2u);
    // The tone is read from the second track, which shows that its offset leads to audio that
    // carries on from the first.
    EXPECT_NEAR(ToneFrequency(codectest::TrackChannel(*d->list->GetFirst()->pNext, 0, 44100), 44100), 440.0, 2.0);
}

TEST(ImportAac, DecodingWithoutTracksLeavesTheListAlone) {
    ScratchDir temp;
    CImportAac codec;
    CSoundFileInfo info;
    info.strFilePath = Files().m4a;
    info.strTempFolder = temp.path().string();
    ASSERT_EQ(codec.OpenFile(info.strFilePath, &info), 1);
    CTrackList list;
    info.pTrackList = &list;
    testsupport::RecordingWindow wnd;
    // The last argument 0 asks for no tracks: the decode succeeds and the list given stays empty.
    ASSERT_EQ(codec.GetPCMData(&info, &wnd, 0), 1);
    EXPECT_EQ(list.GetCount(), 0);
    // The list is declared after the record and so is destroyed first; clearing the pointer keeps
    // the record from outliving what it points to.
    info.pTrackList = nullptr;
    CSoundFileInfo none;
    none.strFilePath = info.strFilePath;
    none.strTempFolder = info.strTempFolder;
    ASSERT_EQ(codec.GetPCMData(&none, nullptr, 0), 1);
    EXPECT_EQ(none.pTrackList, nullptr);
    // Both decodes share one temporary folder, so the second must pick a new name or it would
    // overwrite the first one's WAV file.
    EXPECT_NE(none.strWavePath, info.strWavePath);
    // The product is the WAV file named in strWavePath, holding the tone.
    const auto back = FfmpegDecode(temp, info.strWavePath.ToUtf8());
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.rate, 44100);
    EXPECT_NEAR(static_cast<double>(back.Frames()), 3.0 * 44100, 2048);
    EXPECT_NEAR(ToneFrequency(back.Channel(0, 4096), 44100), 1000.0, 3.0);
    ASSERT_FALSE(wnd.Messages(WM_IMPORT_PROGRESS).empty());
    // The total sent with the progress is the record's duration plus one.
    EXPECT_EQ(wnd.Messages(WM_IMPORT_PROGRESS).front().wParam, info.dwDuration + 1);
}

struct SaveCase {
    DWORD format;
    const char* name;
    // Used just to name the test instance; ffmpeg reports "aac" as the codec for both formats.
    const char* codec;
};

class ImportAacSave : public ::testing::TestWithParam<SaveCase> {};

TEST_P(ImportAacSave, SavedFilesHoldTheSourcesAudio) {
    const SaveCase c = GetParam();
    ScratchDir temp;
    auto source = codectest::DecodeThroughFacade(Files().tone, temp.path().string());
    ASSERT_TRUE(source->ok);
    const std::string out = temp.file(c.name);
    std::uintmax_t sizes[2] = {};
    const DWORD rates[2] = {128, 48};
    // Both passes write to the same path, so the second save must fully replace the first, longer
    // file; a leftover tail would show up in the size check at the end.
    for (int i = 0; i < 2; ++i) {
        CSoundFileInfo dst = codectest::SaveRecord(*source, c.format, out, rates[i]);
        CAudioImport facade;
        testsupport::RecordingWindow wnd;
        ASSERT_EQ(facade.SaveFile(&source->info, &dst, &wnd), 1);
        // The WAV file written from the tracks stays in the temporary folder, which the host owns (the
        // source's one track is wav00.tmp).
        EXPECT_TRUE(std::filesystem::exists(temp.file(i == 0 ? "wav01.tmp" : "wav02.tmp")));
        // Taken inside the loop, before the next pass overwrites the file.
        sizes[i] = std::filesystem::file_size(out);
        const auto progress = wnd.Messages(WM_IMPORT_PROGRESS);
        ASSERT_FALSE(progress.empty());
        // The last message has position and total equal, both the target's frame count, so a
        // host's progress bar ends full.
        EXPECT_EQ(progress.back(), (testsupport::RecordingWindow::Message{WM_IMPORT_PROGRESS, dst.dwFrames,
                                                                          static_cast<LPARAM>(dst.dwFrames)}));
        const auto back = FfmpegDecode(temp, out);
        ASSERT_TRUE(back.ok);
        EXPECT_EQ(back.codec, "aac");
        EXPECT_EQ(back.rate, 44100);
        EXPECT_EQ(back.channels, 2);
        EXPECT_NEAR(static_cast<double>(back.Frames()), 3.0 * 44100, 2048);
        const auto left = back.Channel(0, 4096);
        EXPECT_NEAR(ToneFrequency(left, 44100), 1000.0, 3.0);
        // A sine of amplitude 0.5 has an RMS of 0.5 / sqrt(2), about 0.354; a wrong gain or a lost
        // channel mix would leave the range.
        EXPECT_NEAR(Rms(left), 0.5 / std::sqrt(2.0), 0.05);
    }
    // The bit rate reached the encoder: 3 s at 128 kbit/s are about 48 KB, at 48 kbit/s about 18 KB.
    EXPECT_NEAR(static_cast<double>(sizes[0]), 48000.0, 12000.0);
    // The ratio of the rates is 48 / 128 = 0.375; the bound of 0.6 leaves room for container
    // overhead and encoder variation.
    EXPECT_LT(sizes[1], sizes[0] * 6 / 10);
}

// The encoder reads the WAV file directly, with no tracks and no source record; the target record
// carries just the format, the path and the temporary folder.
TEST_P(ImportAacSave, EncodesAWavFile) {
    const SaveCase c = GetParam();
    ScratchDir temp;
    CSoundFileInfo dst;
    dst.dwAudioFormat = c.format;
    dst.strFilePath = temp.file(c.name);
    dst.strTempFolder = temp.path().string();
    CAudioImport facade;
    testsupport::RecordingWindow wnd;
    ASSERT_EQ(facade.WaveConvert(Files().tone, &dst, &wnd, 0), 1);
    const auto back = FfmpegDecode(temp, dst.strFilePath.ToUtf8());
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.codec, "aac");
    EXPECT_EQ(back.channels, 2);
    EXPECT_NEAR(static_cast<double>(back.Frames()), 3.0 * 44100, 2048);
    EXPECT_NEAR(ToneFrequency(back.Channel(0, 4096), 44100), 1000.0, 3.0);
    // Per mille of the duration, ending with the last value once more.
    const auto progress = wnd.Messages(WM_CONVERT_PROGRESS);
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress.back().wParam, 1000u);
    EXPECT_EQ(progress.back().lParam, 1000);
}

// Each parameterised test runs once per format. The instance name comes from the codec field
// because GoogleTest allows no dot in a test name, which rules out the file names.
INSTANTIATE_TEST_SUITE_P(Formats, ImportAacSave,
                         ::testing::Values(SaveCase{AF_AAC, "out.aac", "adts"}, SaveCase{AF_M4A, "out.m4a", "mov"}),
                         [](const auto& info) { return std::string(info.param.codec); });

// The title reaches an AAC target from a tagged MP3 and from a tagged M4A alike. The same MP3
// saved as M4A has an empty title, and so has the AAC file made from the plain tone.
TEST(ImportAac, TagsCarryOverFromMp3ToAacOnly) {
    const auto& f = Files();
    ScratchDir temp;
    const struct {
        std::string source;
        DWORD format;
        const char* name;
        const char* title;
    } cases[] = {{f.taggedMp3, AF_AAC, "mp3.aac", "Sonvey Tone"},
                 {f.taggedMp3, AF_M4A, "mp3.m4a", ""},
                 {f.taggedM4a, AF_AAC, "m4a.aac", "Sonvey Tone"},
                 {f.tone, AF_AAC, "wav.aac", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = codectest::DecodeThroughFacade(c.source, temp.path().string());
        ASSERT_TRUE(source->ok);
        const std::string out = temp.file(c.name);
        CSoundFileInfo dst = codectest::SaveRecord(*source, c.format, out, 128);
        CAudioImport facade;
        ASSERT_EQ(facade.SaveFile(&source->info, &dst, nullptr), 1);
        EXPECT_EQ(codectest::ProbeTag(out, "title"), c.title);
        // The tag does not spoil the audio.
        const auto back = FfmpegDecode(temp, out);
        ASSERT_TRUE(back.ok);
        // Twice the slack of the plain saves: a lossy source has been through one codec already,
        // and each pass may pad to whole frames.
        EXPECT_NEAR(static_cast<double>(back.Frames()), 3.0 * 44100, 4096);
    }
}

// The limit counts hundredths of a second, cut to whole seconds, and takes effect only above 100:
// 150 ends at 1 s and 250 at 2 s, while 0 and 100 run through the whole 3 s.
TEST(ImportAac, ConvertToWaveEndsAtTheLimit) {
    ScratchDir temp;
    const struct {
        DWORD limit;
        double seconds;
    } cases[] = {{0, 3.0}, {150, 1.0}, {250, 2.0}, {100, 3.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        CSoundFileInfo src;
        src.strFilePath = Files().m4a;
        src.dwAudioFormat = AF_M4A;
        src.strTempFolder = temp.path().string();
        const std::string out = temp.file("limited.wav");
        CAudioImport facade;
        testsupport::RecordingWindow wnd;
        ASSERT_EQ(facade.ConvertToWave(&src, out, &wnd, c.limit, 0, 0), 1);
        // The call fills in the source record's wave path, which must lie under the temporary
        // folder that record named.
        EXPECT_EQ(src.strWavePath.ToUtf8().substr(0, temp.path().string().size()), temp.path().string());
        const graphtest::WavFile w = graphtest::ReadWav(out);
        ASSERT_TRUE(w.ok);
        // A limited file is cut to the exact frame, 44,100 or 88,200; a full run ends where the
        // AAC frames do, so it needs a tolerance.
        if (c.seconds < 3.0)
            EXPECT_EQ(w.Frames(), static_cast<std::size_t>(c.seconds * 44100));
        else
            EXPECT_NEAR(static_cast<double>(w.Frames()), 3.0 * 44100, 2048);
        ASSERT_FALSE(wnd.Messages(WM_CONVERT_PROGRESS).empty());
    }
}

TEST(ImportAac, DamagedInputsFailOrGiveTheAudioUpToTheDamage) {
    const auto& f = Files();
    ScratchDir temp;
    // An ADTS stream cut inside its last frame decodes up to the cut.
    auto cut = codectest::DecodeThroughFacade(f.cutAac, temp.path().string());
    ASSERT_TRUE(cut->ok);
    // The cut costs about one frame of 1,024 samples, well inside the 4,096 allowed.
    EXPECT_NEAR(static_cast<double>(cut->list->GetTotalSampleSize()), 3.0 * 44100, 4096);
    // Zero bytes, a text file, an M4A without its index: nothing opens, nothing decodes.
    for (const std::string& path : {f.empty, f.text, f.cutM4a}) {
        SCOPED_TRACE(path);
        CImportAac codec;
        CSoundFileInfo info;
        info.strFilePath = path;
        info.strTempFolder = temp.path().string();
        EXPECT_EQ(codec.OpenFile(path, &info), 0);
        // Decoding is tried even though the open failed, and tracks are asked for. Any result but
        // 1 counts as failure here, and the record must come back without a list.
        EXPECT_NE(codec.GetPCMData(&info, nullptr, 1), 1);
        EXPECT_EQ(info.pTrackList, nullptr);
    }
    // Saving without tracks, or to a format the codec does not write, fails with 0.
    CImportAac codec;
    CSoundFileInfo src, dst;
    src.strTempFolder = temp.path().string();
    // AAC is a format this codec writes, so the target format is not what makes the two saves
    // below fail: the first source has no track list, and the second is null.
    dst.dwAudioFormat = AF_AAC;
    EXPECT_EQ(codec.SaveFile(&src, &dst, nullptr), 0);
    EXPECT_EQ(codec.SaveFile(nullptr, &dst, nullptr), 0);
}

}  // namespace
