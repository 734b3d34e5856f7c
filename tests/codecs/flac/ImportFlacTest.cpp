// The FLAC codec through the facade: round trips at 16 and 24 bits, mono to 5.1 with a tone per channel, odd
// rates and frame counts, checked by flac -t, flac -d and ffmpeg both ways; whole-file conversions to WAV at
// the file's width and up to a limit; the compression level reaching the encoder; saves at another rate and
// channel count; the failures and their reasons.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "codecs/flac/ImportFlac.h"
#include "facade/AudioImport.h"
#include "support/AudioTools.h"
#include "support/MediaTools.h"
#include "support/RecordingWindow.h"
#include "support/RunProgram.h"
#include "support/TestFiles.h"
#include "tests/codecs/wav/WavTestHelpers.h"
#include "tracks/TrackList.h"

namespace {

using testsupport::Ffmpeg;
using testsupport::Le32;
using testsupport::ReadBytes;
using testsupport::RecordingWindow;
using testsupport::ScratchDir;
using testsupport::Shell;
using testsupport::ShellQuote;
using wavtest::Session;
using wavtest::Shorts;
using wavtest::Timeline;

// The samples of any file ffmpeg reads, as raw little-endian bytes at `bits` (16 or 24): the same for two
// files exactly when their samples are.
std::vector<std::uint8_t> RawSamples(const ScratchDir& dir, const std::string& path, int bits) {
    const std::string raw = dir.file("raw.pcm");
    EXPECT_TRUE(Ffmpeg("-i " + ShellQuote(path) + " -f " + (bits == 24 ? "s24le" : "s16le") + " " + ShellQuote(raw)))
        << path;
    std::vector<std::uint8_t> bytes = ReadBytes(raw);
    std::filesystem::remove(raw);
    return bytes;
}

std::string Probe(const std::string& path, const std::string& entries) {
    return testsupport::RunProgram("ffprobe", {"-v", "error", "-show_entries", entries, "-of", "csv=p=0", path},
                                   testsupport::ErrorOutput::Discard)
        .output;
}

bool FlacTestsClean(const std::string& path) { return Shell("flac -s -t " + ShellQuote(path)) == 0; }

// A target record for a FLAC save of a session's tracks as they are into `path`.
CSoundFileInfo FlacTarget(const Session& session, const std::string& path) {
    CSoundFileInfo target = session.Target(path);
    target.dwAudioFormat = AF_FLAC;
    target.wfx.wBitsPerSample = 16;
    return target;
}

struct Shape {
    int rate;
    int channels;
    int bits;
};
void PrintTo(const Shape& s, std::ostream* os) {
    *os << s.rate << " Hz, " << s.channels << " ch, " << s.bits << " bit";
}

class FlacRoundTrip : public ::testing::TestWithParam<Shape> {
protected:
    // 1.37 s of a tone per channel (channel c at 300 x (c + 1) Hz, so that a swap of two changes the samples),
    // an odd frame count at every rate.
    std::string MakeWave() {
        const Shape s = GetParam();
        const std::string wav = m_dir.file("in.wav");
        EXPECT_TRUE(Ffmpeg(testsupport::ToneInput(1.37, s.rate, s.channels, 300.0) + " -c:a " +
                           (s.bits == 24 ? "pcm_s24le" : "pcm_s16le") + " " + ShellQuote(wav)));
        return wav;
    }
    ScratchDir m_dir;
};

TEST_P(FlacRoundTrip, WaveConvertWritesWhatFlacAndFfmpegDecodeBitExact) {
    const Shape s = GetParam();
    const std::string wav = MakeWave();
    CAudioImport facade;
    CSoundFileInfo target;
    target.dwAudioFormat = AF_FLAC;
    target.strFilePath = CString(m_dir.file("out.flac"));
    target.strTempFolder = CString(m_dir.path().string());
    ASSERT_NE(facade.WaveConvert(CString(wav), &target, nullptr, 0), 0) << facade.GetLastErrorText();
    const std::string out = m_dir.file("out.flac");

    EXPECT_TRUE(FlacTestsClean(out));
    EXPECT_EQ(
        Probe(out, "stream=codec_name,sample_rate,channels,bits_per_raw_sample"),
        "flac," + std::to_string(s.rate) + "," + std::to_string(s.channels) + "," + std::to_string(s.bits) + "\n");
    const std::vector<std::uint8_t> want = RawSamples(m_dir, wav, s.bits);
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(RawSamples(m_dir, out, s.bits), want);
    const std::string decoded = m_dir.file("flac-d.wav");
    ASSERT_EQ(Shell("flac -s -d -o " + ShellQuote(decoded) + " " + ShellQuote(out)), 0);
    EXPECT_EQ(RawSamples(m_dir, decoded, s.bits), want);
}

TEST_P(FlacRoundTrip, FlacFilesOpenDecodeAndSaveBitExact) {
    const Shape s = GetParam();
    const std::string wav = MakeWave();
    const std::string reference = m_dir.file("reference.flac");
    ASSERT_EQ(Shell("flac -s -o " + ShellQuote(reference) + " " + ShellQuote(wav)), 0);
    std::filesystem::create_directory(m_dir.file("temp"));

    Session d;
    ASSERT_TRUE(d.Open(reference, m_dir.file("temp")));
    const std::vector<std::uint8_t> want16 = RawSamples(m_dir, wav, 16);
    EXPECT_EQ(d.info.dwAudioFormat, AF_FLAC);
    EXPECT_EQ(d.info.wChannels, s.channels);
    EXPECT_EQ(d.info.wfx.nSamplesPerSec, static_cast<DWORD>(s.rate));
    EXPECT_EQ(d.info.wfx.wBitsPerSample, s.bits);
    EXPECT_EQ(d.info.dwFrames, want16.size() / 2 / static_cast<std::size_t>(s.channels));
    // Every decode gives 16-bit tracks; a 24-bit file's samples are narrowed as ffmpeg narrows them.
    ASSERT_NE(d.list, nullptr);
    EXPECT_EQ(Timeline(*d.list), Shorts(want16));

    CSoundFileInfo target = FlacTarget(d, m_dir.file("saved.flac"));
    ASSERT_NE(d.facade.SaveFile(&d.info, &target, nullptr), 0) << d.facade.GetLastErrorText();
    EXPECT_TRUE(FlacTestsClean(m_dir.file("saved.flac")));
    EXPECT_EQ(Probe(m_dir.file("saved.flac"), "stream=sample_rate,channels,bits_per_raw_sample"),
              std::to_string(s.rate) + "," + std::to_string(s.channels) + ",16\n");
    EXPECT_EQ(RawSamples(m_dir, m_dir.file("saved.flac"), 16), want16);
}

// A whole-file conversion to WAV keeps the file's width (16 or 24 bits), rate, channels and length: the same
// bytes as flac -d writes, with its progress in seconds.
TEST_P(FlacRoundTrip, ConvertToWaveKeepsTheWidthBitExactAgainstFlacD) {
    const Shape s = GetParam();
    const std::string wav = MakeWave();
    const std::string flac = m_dir.file("in.flac");
    ASSERT_EQ(Shell("flac -s -o " + ShellQuote(flac) + " " + ShellQuote(wav)), 0);
    const std::string reference = m_dir.file("flac-d.wav");
    ASSERT_EQ(Shell("flac -s -d -o " + ShellQuote(reference) + " " + ShellQuote(flac)), 0);

    CAudioImport facade;
    CSoundFileInfo source;
    source.strFilePath = CString(flac);
    source.strTempFolder = CString(m_dir.path().string());
    ASSERT_EQ(facade.OpenFile(source.strFilePath, &source), 1);
    RecordingWindow wnd;
    const std::string out = m_dir.file("out.wav");
    ASSERT_EQ(facade.ConvertToWave(&source, CString(out), &wnd, 0, 0, 0), 1) << facade.GetLastErrorText();

    EXPECT_EQ(Probe(out, "stream=codec_name,sample_rate,channels"),
              std::string(s.bits == 24 ? "pcm_s24le" : "pcm_s16le") + "," + std::to_string(s.rate) + "," +
                  std::to_string(s.channels) + "\n");
    const std::vector<std::uint8_t> want = RawSamples(m_dir, reference, s.bits);
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(RawSamples(m_dir, out, s.bits), want);
    const auto progress = wnd.Messages(WM_CONVERT_PROGRESS);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().wParam, 1u);
    EXPECT_EQ(progress.back().lParam, 1);
}

INSTANTIATE_TEST_SUITE_P(Shapes, FlacRoundTrip,
                         ::testing::Values(Shape{22050, 1, 16}, Shape{44100, 2, 16}, Shape{48000, 6, 16},
                                           Shape{96000, 2, 24}, Shape{44100, 1, 24}, Shape{44100, 2, 24},
                                           Shape{96000, 6, 24}),
                         [](const auto& info) {
                             return std::to_string(info.param.rate) + "Hz" + std::to_string(info.param.channels) +
                                    "ch" + std::to_string(info.param.bits) + "bit";
                         });

// The tracks of a 44100 Hz stereo tone over noise, decoded into dir/temp.
void DecodeNoisyTone(const ScratchDir& dir, Session& d) {
    const std::string wav = dir.file("noisy.wav");
    ASSERT_EQ(Shell("sox -R -n -r 44100 -c 2 -b 16 " + ShellQuote(wav) + " synth 2 sine 1000 whitenoise vol 0.3"), 0);
    std::filesystem::create_directory(dir.file("temp"));
    ASSERT_TRUE(d.Open(wav, dir.file("temp")));
}

TEST(FlacSave, TheCompressionLevelReachesTheEncoder) {
    ScratchDir dir;
    Session d;
    DecodeNoisyTone(dir, d);
    const auto save = [&](const std::string& name, DWORD reserved) {
        CSoundFileInfo target = FlacTarget(d, dir.file(name));
        target.dwReserved = reserved;
        EXPECT_NE(d.facade.SaveFile(&d.info, &target, nullptr), 0) << name;
        EXPECT_TRUE(FlacTestsClean(dir.file(name))) << name;
        return ReadBytes(dir.file(name));
    };
    const auto fastest = save("0.flac", FLAC_LEVEL(0));
    const auto unset = save("unset.flac", 0);
    const auto five = save("5.flac", FLAC_LEVEL(5));
    const auto smallest = save("8.flac", FLAC_LEVEL(8));
    EXPECT_GT(fastest.size(), smallest.size());
    EXPECT_EQ(unset, five);  // a record that asks for no level gets level 5
    EXPECT_NE(fastest, five);
    EXPECT_EQ(RawSamples(dir, dir.file("0.flac"), 16), RawSamples(dir, dir.file("8.flac"), 16));
}

TEST(FlacSave, AnotherRateAndChannelCountGoThroughTheConverter) {
    ScratchDir dir;
    Session d;
    DecodeNoisyTone(dir, d);
    CSoundFileInfo target = FlacTarget(d, dir.file("mono.flac"));
    target.wChannels = 1;
    target.wSampleRate = 22050;
    target.wfx.nSamplesPerSec = 22050;
    RecordingWindow wnd;
    ASSERT_NE(d.facade.SaveFile(&d.info, &target, &wnd), 0) << d.facade.GetLastErrorText();
    EXPECT_TRUE(FlacTestsClean(dir.file("mono.flac")));
    EXPECT_EQ(Probe(dir.file("mono.flac"), "stream=sample_rate,channels"), "22050,1\n");
    EXPECT_NEAR(static_cast<double>(RawSamples(dir, dir.file("mono.flac"), 16).size()) / 2, 44100.0, 2.0);
    // The two steps report as one: never past the whole, never backwards.
    double last = 0;
    for (const auto& m : wnd.Messages(WM_IMPORT_PROGRESS)) {
        ASSERT_GT(m.wParam, 0u);
        const double share = static_cast<double>(m.lParam) / static_cast<double>(m.wParam);
        EXPECT_GE(share, last);
        EXPECT_LE(share, 1.0);
        last = share;
    }
    EXPECT_EQ(last, 1.0);
    // The intermediate WAV file is the save's own and goes.
    for (const std::string& name : testsupport::FolderEntries(dir.file("temp")))
        EXPECT_EQ(name.rfind("wav", 0), 0u) << name;
}

// The failures of a save and an encode, each with its reason, and nothing left at the target.
TEST(FlacSave, FailuresTellTheirReasonAndWriteNothing) {
    ScratchDir dir;
    Session d;
    DecodeNoisyTone(dir, d);
    const std::string wav = dir.file("noisy.wav");
    struct Case {
        const char* name;
        bool encode;       // WaveConvert, else SaveFile
        DWORD reserved;    // the target's dwReserved
        bool missingTemp;  // the encode's temporary folder does not exist
        bool stopOnFirst;  // SetStopProcess at the first progress message
        int reason;
    };
    const Case cases[] = {
        {"save at level 9", false, FLAC_LEVEL(9), false, false, SR_BAD_PARAMETER},
        {"save with an MP3 rate mode", false, MP3_RATE_VBR(2), false, false, SR_BAD_PARAMETER},
        {"encode at level 9", true, FLAC_LEVEL(9), false, false, SR_BAD_PARAMETER},
        {"encode into a missing folder", true, 0, true, false, SR_NOT_FOUND},
        {"save stopped", false, 0, false, true, SR_STOPPED},
        {"encode stopped", true, 0, false, true, SR_STOPPED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir.file("out.flac");
        RecordingWindow wnd;
        CAudioImport* running = nullptr;
        wnd.onMessage = [&](const RecordingWindow::Message& m) {
            if (c.stopOnFirst && m.message == WM_IMPORT_PROGRESS && running) running->SetStopProcess();
        };
        int result = -1;
        int reason = -1;
        if (c.encode) {
            CAudioImport facade;
            running = &facade;
            CSoundFileInfo target;
            target.dwAudioFormat = AF_FLAC;
            target.dwReserved = c.reserved;
            target.strFilePath = CString(out);
            target.strTempFolder = CString(c.missingTemp ? dir.file("missing") : dir.file("temp"));
            result = facade.WaveConvert(CString(wav), &target, &wnd, 0);
            reason = facade.m_nReason;
        } else {
            running = &d.facade;
            CSoundFileInfo target = FlacTarget(d, out);
            target.dwReserved = c.reserved;
            result = d.facade.SaveFile(&d.info, &target, &wnd);
            reason = d.facade.m_nReason;
        }
        EXPECT_EQ(result, 0);
        EXPECT_EQ(reason, c.reason);
        EXPECT_FALSE(std::filesystem::exists(out));
        EXPECT_EQ(wnd.Messages(WM_IMPORT_ABORTED).size(), c.stopOnFirst ? 1u : 0u);
        // Only the tracks stay in the temporary folder.
        for (const std::string& name : testsupport::FolderEntries(dir.file("temp")))
            EXPECT_EQ(name.rfind("wav", 0), 0u) << name;
    }
}

// A stream written to a pipe cannot go back to its STREAMINFO block, which then tells no length: the probe
// counts its frames, and both decodes (into tracks, and into the WAV file an encoder reads) read it whole.
TEST(FlacOpen, AStreamThatTellsNoLengthIsCountedAndReadToItsEnd) {
    ScratchDir dir;
    const std::string wav = testsupport::SoxTone(dir, "tone.wav", 11025, 2, 1.3, 440.0);
    const std::string flac = dir.file("piped.flac");
    // In parentheses: Shell sends the command's own output away.
    ASSERT_EQ(Shell("(sox " + ShellQuote(wav) +
                    " -t raw - | flac -s --force-raw-format --endian=little --sign=signed --channels=2 --bps=16 "
                    "--sample-rate=11025 -c - > " +
                    ShellQuote(flac) + ")"),
              0);
    ASSERT_EQ(Shell("metaflac --show-total-samples " + ShellQuote(flac) + " | grep -qx 0"), 0);
    std::filesystem::create_directory(dir.file("temp"));
    const std::vector<std::uint8_t> want = RawSamples(dir, wav, 16);

    Session d;
    ASSERT_TRUE(d.Open(flac, dir.file("temp")));
    EXPECT_EQ(d.info.dwFrames, want.size() / 4);
    EXPECT_EQ(d.info.dwDuration, 1u);
    ASSERT_NE(d.list, nullptr);
    EXPECT_EQ(Timeline(*d.list), Shorts(want));

    CImportFlac codec;
    CSoundFileInfo info;
    info.strFilePath = CString(flac);
    info.strTempFolder = CString(dir.file("temp"));
    ASSERT_EQ(codec.OpenFile(info.strFilePath, &info), 1);
    RecordingWindow wnd;
    ASSERT_EQ(codec.GetPCMData(&info, &wnd, 0), 1);
    EXPECT_EQ(RawSamples(dir, info.strWavePath.ToUtf8(), 16), want);
    const auto progress = wnd.Messages(WM_IMPORT_PROGRESS);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().wParam, static_cast<WPARAM>(want.size() / 4));
    EXPECT_EQ(progress.back().lParam, static_cast<LPARAM>(want.size() / 4));

    CSoundFileInfo target;
    target.strFilePath = CString(dir.file("converted.wav"));
    ASSERT_EQ(codec.ConvertToWave(&info, &target, nullptr, 0), 1);
    EXPECT_EQ(RawSamples(dir, dir.file("converted.wav"), 16), want);
}

// STREAMINFO's length has 36 bits. One past the record's 32 is told as the largest count rather than its low
// bits, and a decode of a file that holds far fewer fails as cut short with its progress within its whole.
TEST(FlacOpen, ALengthPastThirtyTwoBitsIsToldAsTheLargestCount) {
    ScratchDir dir;
    const std::string wav = testsupport::SoxTone(dir, "tone.wav", 8000, 1, 0.5, 440.0);
    const std::string flac = dir.file("long.flac");
    ASSERT_EQ(Shell("flac -s -o " + ShellQuote(flac) + " " + ShellQuote(wav)), 0);
    std::vector<std::uint8_t> bytes = ReadBytes(flac);
    // "fLaC", the block header, 10 bytes of sizes, then rate, channels and width in 28 bits, the length's top 4
    // bits in the low half of byte 21 and its low 32 in bytes 22 to 25: a length of 2^34 frames, whose low
    // bits (0) are fewer than the 4000 the file holds.
    ASSERT_EQ(bytes[21] & 0x0F, 0);
    ASSERT_EQ(Le32({bytes[25], bytes[24], bytes[23], bytes[22]}, 0), 4000u);
    bytes[21] |= 0x04;
    std::fill(bytes.begin() + 22, bytes.begin() + 26, std::uint8_t{0});
    testsupport::WriteBytes(flac, bytes);
    std::filesystem::create_directory(dir.file("temp"));

    CAudioImport facade;
    CSoundFileInfo info;
    info.strFilePath = CString(flac);
    info.strTempFolder = CString(dir.file("temp"));
    ASSERT_EQ(facade.OpenFile(info.strFilePath, &info), 1);
    EXPECT_EQ(info.dwFrames, 0xFFFFFFFFu);
    EXPECT_EQ(info.dwDuration, (1ull << 34) / 8000);
    RecordingWindow wnd;
    EXPECT_EQ(facade.GetPCMData(&info, &wnd), 0);
    EXPECT_EQ(facade.m_nReason, SR_CUT_SHORT);
    std::unique_ptr<CTrackList> list(info.pTrackList);
    info.pTrackList = nullptr;
    const auto progress = wnd.Messages(WM_IMPORT_PROGRESS);
    ASSERT_FALSE(progress.empty());
    for (const auto& m : progress) EXPECT_LE(static_cast<DWORD>(m.lParam), static_cast<DWORD>(m.wParam));
}

TEST(FlacOpen, AFileOfAnotherKindNamedFlacIsNotOpened) {
    ScratchDir dir;
    const std::string wav = testsupport::SoxTone(dir, "tone.wav", 8000, 1, 0.5, 440.0);
    std::filesystem::copy_file(wav, dir.file("tone.flac"));
    CAudioImport facade;
    CSoundFileInfo info;
    EXPECT_EQ(facade.OpenFile(CString(dir.file("tone.flac")), &info), 0);
    EXPECT_EQ(facade.m_nReason, SR_NOT_READABLE);
}

// A limit counts whole seconds as the generic converter counts them (a hundredth below 1.01 s asks for the
// whole file) and cuts the output at exactly that many frames; a limit past the end writes the whole file.
TEST(FlacConvert, ALimitEndsTheWaveAtItsWholeSeconds) {
    ScratchDir dir;
    const std::string flac = dir.file("in.flac");
    ASSERT_EQ(Shell("sox -n -b 24 -r 44100 -c 2 " + ShellQuote(flac) + " synth 2.5 sine 440 sine 660 vol 0.8"), 0);
    const std::vector<std::uint8_t> whole = RawSamples(dir, flac, 24);
    ASSERT_EQ(whole.size(), 110250u * 6u);
    const struct {
        DWORD limit;
        std::size_t frames;
        WPARAM seconds;  // of the progress messages
    } cases[] = {{0, 110250, 2}, {100, 110250, 2}, {150, 44100, 1}, {205, 88200, 2}, {1000, 110250, 2}};
    for (const auto& c : cases) {
        CImportFlac codec;
        CSoundFileInfo source, target;
        source.strFilePath = CString(flac);
        ASSERT_EQ(codec.OpenFile(source.strFilePath, &source), 1);
        target.strFilePath = CString(dir.file("out.wav"));
        RecordingWindow wnd;
        ASSERT_EQ(codec.ConvertToWave(&source, &target, &wnd, c.limit), 1) << c.limit;
        EXPECT_EQ(source.strWavePath, target.strFilePath);
        const std::vector<std::uint8_t> got = RawSamples(dir, dir.file("out.wav"), 24);
        EXPECT_EQ(got, std::vector<std::uint8_t>(whole.begin(), whole.begin() + c.frames * 6)) << c.limit;
        const auto progress = wnd.Messages(WM_CONVERT_PROGRESS);
        ASSERT_FALSE(progress.empty()) << c.limit;
        EXPECT_EQ(progress.front().lParam, 0) << c.limit;
        EXPECT_EQ(progress.back().wParam, c.seconds) << c.limit;
        EXPECT_EQ(progress.back().lParam, static_cast<LPARAM>(c.frames / 44100)) << c.limit;
    }
}

}  // namespace
