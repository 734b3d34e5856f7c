// The AMR codec object: its tables, the bit-rate snapping, the one-track decode, saves and encodes read back
// by the ffmpeg program with their mode, QCP saves by every entry, and conversions with a limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "codecs/dshow/ImportAmr.h"
#include "facade/AudioImport.h"
#include "support/GraphTestHelpers.h"
#include "support/QcpChecks.h"
#include "tests/codecs/dshow/CodecFiles.h"
#include "tests/codecs/dshow/FakeMediaSource.h"

namespace {

using codectest::Files;
using testsupport::FfmpegDecode;
using testsupport::Rms;
using testsupport::ScratchDir;
using testsupport::ToneFrequency;

TEST(ImportAmrTables, StreamKinds) {
    const struct {
        LONG kind;
        DWORD format;
    } cases[] = {{0, 0}, {1, AF_AAC}, {2, AF_AMR}, {3, AF_AAC}, {13, AF_QCP}, {20, AF_AAC}};
    for (const auto& c : cases) EXPECT_EQ(CImportAmr::FormatOfStreamKind(c.kind), c.format) << c.kind;
}

TEST(ImportAmrTables, BitRatesSnapToModeRates) {
    const struct {
        DWORD reported, snapped;
    } cases[] = {{0, 4750},    {4999, 4750},   {5000, 5150},   {5899, 5150},   {5900, 5900},  {6699, 5900},
                 {6700, 6700}, {6850, 6850},   {7000, 7000},   {7001, 7400},   {7949, 7400},  {7950, 7950},
                 {9999, 7950}, {10000, 10200}, {11999, 10200}, {12000, 12200}, {64000, 12200}};
    for (const auto& c : cases) EXPECT_EQ(CImportAmr::SnapBitRate(c.reported), c.snapped) << c.reported;
}

TEST(ImportAmrTables, ModeIndices) {
    const struct {
        DWORD rate;
        LONG mode;
    } cases[] = {{4750, 0},  {5150, 1},  {5900, 2}, {6700, 3}, {7400, 4}, {7950, 5},
                 {10200, 6}, {12200, 7}, {6850, 7}, {0, 7},    {12, 7}};
    for (const auto& c : cases) EXPECT_EQ(CImportAmr::ModeIndex(c.rate), c.mode) << c.rate;
}

TEST(ImportAmr, ProbeSnapsTheBitRateInBitsPerSecond) {
    CImportAmr codec;
    CSoundFileInfo info;
    {
        toolkittest::CFakeMediaSourceRegistration fake(toolkittest::Info(2, 1, 1, 8000, 10000.0, 11999));
        ASSERT_EQ(codec.OpenFile(u"/voice.amr", &info), 1);
    }
    EXPECT_EQ(info.dwAudioFormat, AF_AMR);
    EXPECT_EQ(info.dwBitRate, 10200u);
    EXPECT_EQ(info.dwFrames, 80000u);
    {
        toolkittest::CFakeMediaSourceRegistration mp4(toolkittest::Info(1, 1, 2, 44100, 1000.0, 128000));
        EXPECT_EQ(codec.OpenFile(u"/a.m4a", &info), 1);
        EXPECT_EQ(info.dwAudioFormat, AF_AAC);
        EXPECT_EQ(codec.m_dwAudioFormat, AF_AMR);
    }

    CAudioImport facade;
    CSoundFileInfo real;
    ASSERT_EQ(facade.OpenFile(Files().amr, &real), 1);
    EXPECT_EQ(real.dwAudioFormat, AF_AMR);
    EXPECT_EQ(real.wSampleRate, 8000);
    EXPECT_EQ(real.wChannels, 1);
    EXPECT_EQ(real.dwBitRate, 12200u);
}

TEST(ImportAmr, DecodingALongFileMakesTheWavFileItsOneTrack) {
    ScratchDir temp;
    auto d = codectest::DecodeThroughFacade(Files().longAmr, temp.path().string());
    ASSERT_TRUE(d->ok);
    ASSERT_EQ(d->list->GetCount(), 1);
    CTrack* track = d->list->GetFirst();
    EXPECT_EQ(track->strFileName, d->info.strWavePath);
    EXPECT_EQ(track->dwDataOffset, 44u);
    EXPECT_EQ(track->dwSampleRate, 8000u);
    EXPECT_EQ(track->dwChannels, 1u);
    EXPECT_EQ(track->dwFrames, d->info.dwFrames);
    EXPECT_NEAR(static_cast<double>(track->dwFrames), 120.0 * 8000, 320);  // within two 20 ms frames
    EXPECT_NEAR(ToneFrequency(codectest::TrackChannel(*track, 100 * 8000, 8000), 8000), 300.0, 3.0);
}

TEST(ImportAmr, SavedAndEncodedFilesHoldTheSourcesAudioAtTheirMode) {
    ScratchDir temp;
    auto source = codectest::DecodeThroughFacade(Files().tone, temp.path().string());
    ASSERT_TRUE(source->ok);
    const std::string saved = temp.file("saved.amr"), small = temp.file("small.amr");
    CSoundFileInfo dst = codectest::SaveRecord(*source, AF_AMR, saved, 12200);
    CAudioImport facade;
    ASSERT_EQ(facade.SaveFile(&source->info, &dst, nullptr), 1);
    // The WAV file written from the tracks stays in the temporary folder, which the host owns.
    EXPECT_TRUE(std::filesystem::exists(temp.file("wav00.wav")));
    CSoundFileInfo low = codectest::SaveRecord(*source, AF_AMR, small, 4750);
    ASSERT_EQ(facade.SaveFile(&source->info, &low, nullptr), 1);
    CSoundFileInfo encoded;
    encoded.dwAudioFormat = AF_AMR;
    encoded.dwBitRate = 6850;  // not a mode rate: 12.2 kbit/s
    encoded.strFilePath = temp.file("encoded.amr");
    encoded.strTempFolder = temp.path().string();
    ASSERT_EQ(facade.WaveConvert(Files().tone, &encoded, nullptr, 0), 1);
    for (const std::string& path : {saved, small, encoded.strFilePath.ToUtf8()}) {
        SCOPED_TRACE(path);
        const auto back = FfmpegDecode(temp, path);
        ASSERT_TRUE(back.ok);
        EXPECT_EQ(back.codec, "amr_nb");
        EXPECT_EQ(back.rate, 8000);
        EXPECT_EQ(back.channels, 1);
        EXPECT_NEAR(static_cast<double>(back.Frames()), 3.0 * 8000, 320);
        const auto x = back.Channel(0, 800);
        EXPECT_NEAR(ToneFrequency(x, 8000), 1000.0, 10.0);
        EXPECT_GT(Rms(x), 0.15);
    }
    // 3 s of 20 ms frames: 32 bytes a frame at 12.2 kbit/s, 13 at 4.75 kbit/s.
    EXPECT_NEAR(static_cast<double>(std::filesystem::file_size(saved)), 6 + 150 * 32, 64);
    EXPECT_NEAR(static_cast<double>(std::filesystem::file_size(small)), 6 + 150 * 13, 64);
    EXPECT_NEAR(static_cast<double>(std::filesystem::file_size(encoded.strFilePath.ToUtf8())), 6 + 150 * 32, 64);
}

// A QCP file, as ffmpeg reads it, holds one packet of 160 samples per 20 ms of `seconds` and nothing the decoder
// rejects.
void ExpectQcpOfLength(const ScratchDir& dir, const std::string& path, double seconds) {
    const auto bytes = testsupport::ReadBytes(path);
    ASSERT_GT(bytes.size(), 194u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 12), "QLCM");
    const testsupport::QcpReading q = testsupport::ReadQcp(dir, path);
    ASSERT_TRUE(q.ok);
    EXPECT_EQ(q.codec, "qcelp");
    EXPECT_NEAR(static_cast<double>(q.packets), seconds * 50.0, 1.0);
    EXPECT_EQ(q.samples.size(), 160u * q.packets);
    EXPECT_NEAR(q.durationSeconds, 0.02 * static_cast<double>(q.packets), 0.002);
    EXPECT_TRUE(q.complaints.empty()) << q.complaints.front();
}

TEST(ImportAmr, QcpFilesAreReadAndWritten) {
    ScratchDir temp;
    // A QCP file opens as AF_QCP and decodes into one track of its whole length.
    auto qcp = codectest::DecodeThroughFacade(Files().qcp, temp.path().string());
    ASSERT_TRUE(qcp->ok);
    EXPECT_EQ(qcp->info.dwAudioFormat, AF_QCP);
    ASSERT_EQ(qcp->list->GetCount(), 1);
    EXPECT_EQ(qcp->list->GetFirst()->dwSampleRate, 8000u);
    EXPECT_NEAR(static_cast<double>(qcp->list->GetTotalSampleSize()), 250.0 * 160, 320);
    // Saved back as QCP, it opens again at its length.
    const std::string target = temp.file("again.qcp");
    CSoundFileInfo dst = codectest::SaveRecord(*qcp, AF_QCP, target, 0);
    CAudioImport facade;
    ASSERT_EQ(facade.SaveFile(&qcp->info, &dst, nullptr), 1);
    ExpectQcpOfLength(temp, target, 5.0);
    auto again = codectest::DecodeThroughFacade(target, temp.path().string());
    ASSERT_TRUE(again->ok);
    EXPECT_EQ(again->info.dwAudioFormat, AF_QCP);
    EXPECT_EQ(again->list->GetTotalSampleSize(), 250u * 160u);
    // An AMR target named ".qcp" is written as QCP too: the encoder takes the name's layout.
    CImportAmr codec;
    dst.dwAudioFormat = AF_AMR;
    dst.strFilePath = temp.file("direct.qcp");
    ASSERT_EQ(codec.SaveFile(&qcp->info, &dst, nullptr), 1);
    ExpectQcpOfLength(temp, temp.file("direct.qcp"), 5.0);
}

// Every entry with a QCP target writes QCP by the format code, whatever the name, and leaves no temporary file
// behind (the WAV file a save writes from the tracks stays in the host's temporary folder, as for AMR).
TEST(ImportAmr, EveryEntryWritesAQcpTargetAndNothingElse) {
    ScratchDir temp;
    auto source = codectest::DecodeThroughFacade(Files().tone, temp.path().string());
    ASSERT_TRUE(source->ok);
    const double seconds = static_cast<double>(source->list->GetTotalSampleSize()) / source->info.wfx.nSamplesPerSec;
    const auto listing = [](const ScratchDir& dir) {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const struct {
        const char* entry;
        std::function<int(CSoundFileInfo&)> call;
    } entries[] = {
        {"SaveFile", [&](CSoundFileInfo& dst) { return CAudioImport().SaveFile(&source->info, &dst, nullptr); }},
        {"WaveConvert",
         [&](CSoundFileInfo& dst) { return CAudioImport().WaveConvert(CString(Files().tone), &dst, nullptr, 0); }},
        {"ConvertToAAC",
         [&](CSoundFileInfo& dst) {
             CSoundFileInfo src;
             src.strFilePath = Files().tone;
             src.strTempFolder = temp.path().string();
             src.dwAudioFormat = AF_WAV;
             return CAudioImport().ConvertToAAC(&src, &dst, nullptr, 0);
         }},
        {"codec SaveFile", [&](CSoundFileInfo& dst) { return CImportAmr().SaveFile(&source->info, &dst, nullptr); }},
        {"codec EncodeFile",
         [&](CSoundFileInfo& dst) { return CImportAmr().EncodeFile(CString(Files().tone), &dst, nullptr, 0); }},
    };
    for (const auto& e : entries) {
        SCOPED_TRACE(e.entry);
        ScratchDir out;
        const std::vector<std::string> before = listing(temp);
        // Named as an AMR file would be: the format code decides.
        CSoundFileInfo dst = codectest::SaveRecord(*source, AF_QCP, out.file("voice.amr"), 12200);
        dst.strTempFolder = temp.path().string();
        EXPECT_EQ(e.call(dst), 1);
        EXPECT_EQ(listing(out), std::vector<std::string>{out.file("voice.amr")});
        ExpectQcpOfLength(out, out.file("voice.amr"), seconds);
        for (const std::string& name : listing(temp)) {
            if (std::find(before.begin(), before.end(), name) == before.end()) {
                EXPECT_EQ(std::filesystem::path(name).extension(), ".wav") << name;
            }
        }
    }
}

TEST(ImportAmr, ConvertToWaveEndsAtTheLimit) {
    ScratchDir temp;
    for (const DWORD limit : {0u, 150u}) {
        SCOPED_TRACE(limit);
        CSoundFileInfo src;
        src.strFilePath = Files().amr;
        src.dwAudioFormat = AF_AMR;
        src.strTempFolder = temp.path().string();
        const std::string out = temp.file("voice.wav");
        CAudioImport facade;
        ASSERT_EQ(facade.ConvertToWave(&src, out, nullptr, limit, 0, 0), 1);
        const graphtest::WavFile w = graphtest::ReadWav(out);
        ASSERT_TRUE(w.ok);
        EXPECT_EQ(w.rate, 8000);
        if (limit)
            EXPECT_EQ(w.Frames(), 8000u);
        else
            EXPECT_NEAR(static_cast<double>(w.Frames()), 2.0 * 8000, 320);
    }
}

TEST(ImportAmr, DamagedInputsFailOrGiveTheAudioUpToTheDamage) {
    ScratchDir temp;
    // Frames of invalid types after a good second, then a file cut inside a frame.
    std::vector<std::uint8_t> bytes = testsupport::ReadBytes(Files().amr);
    const std::size_t second = 6 + 50 * 32;
    ASSERT_GT(bytes.size(), second + 64);
    bytes.resize(second);
    for (int i = 0; i < 40; ++i) bytes.push_back(static_cast<std::uint8_t>(0x7C | (i & 3)));  // types 15, reserved
    const std::string damaged = temp.file("damaged.amr");
    testsupport::WriteBytes(damaged, bytes);
    std::vector<std::uint8_t> cut = testsupport::ReadBytes(Files().amr);
    cut.resize(cut.size() - 17);
    const std::string truncated = temp.file("cut.amr");
    testsupport::WriteBytes(truncated, cut);
    const std::string empty = temp.file("empty.amr");
    testsupport::WriteBytes(empty, {});
    // What each decodes to: frames of invalid types fail the whole decode, a cut inside the last frame loses
    // that frame at most (160 frames of 20 ms), and an empty file gives nothing.
    const struct {
        std::string path;
        bool ok;
        DWORD fewest, most;  // frames of the one track
    } cases[] = {{damaged, false, 0, 0}, {truncated, true, 2 * 8000 - 2 * 160, 2 * 8000}, {empty, false, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto d = codectest::DecodeThroughFacade(c.path, temp.path().string());
        ASSERT_EQ(d->ok, c.ok);
        if (!c.ok) {
            EXPECT_EQ(d->list, nullptr);
            continue;
        }
        ASSERT_EQ(d->list->GetCount(), 1);
        EXPECT_GE(d->list->GetTotalSampleSize(), c.fewest);
        EXPECT_LE(d->list->GetTotalSampleSize(), c.most);
    }
}

}  // namespace
