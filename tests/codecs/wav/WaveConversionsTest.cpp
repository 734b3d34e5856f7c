// The WAV codec's conversions: a WAV source saved at another rate or channel count (sample-rate converter),
// tracks of an MP3 source saved at another format (converter graph), the re-encoding of a WAV file to 44100
// Hz stereo 16-bit, all through the facade, and the write-and-convert graph itself: a WAV file to another
// rate, channel count and bit depth, its failures and its stops.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <thread>

#include "codecs/base/ImportAudio.h"
#include "codecs/dshow/GraphToolkit.h"
#include "facade/AudioImport.h"
#include "support/GraphTestHelpers.h"
#include "support/RecordingWindow.h"
#include "support/TestFiles.h"
#include "tests/codecs/wav/WavTestHelpers.h"
#include "tracks/TrackList.h"

namespace {

using graphtest::ReadWav;
using graphtest::UpwardZeroCrossings;
using graphtest::WavFile;
using testsupport::ReadBytes;
using testsupport::RecordingWindow;
using testsupport::ScratchDir;
using testsupport::SineTone;
using testsupport::WriteBytes;
using testsupport::WriteTestWav;
using Message = testsupport::RecordingWindow::Message;

struct Sound {
    int rate = 0;
    int channels = 0;
    int subtype = 0;
    std::vector<short> samples;
};

Sound ReadSound(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return {};
    Sound s{info.samplerate, info.channels, info.format & SF_FORMAT_SUBMASK, {}};
    s.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
    s.samples.resize(static_cast<std::size_t>(sf_readf_short(f, s.samples.data(), info.frames) * info.channels));
    sf_close(f);
    return s;
}

// Frequency of a tone on channel 0, from its zero crossings in the middle half of the sound (away from the
// edges, where converters and MP3 coding add their delay and padding).
double ToneFrequency(const Sound& s) {
    const std::size_t frames = s.samples.size() / s.channels;
    int crossings = 0;
    for (std::size_t f = frames / 4 + 1; f < frames * 3 / 4; ++f)
        if ((s.samples[(f - 1) * s.channels] < 0) != (s.samples[f * s.channels] < 0)) ++crossings;
    const double seconds = static_cast<double>(frames * 3 / 4 - frames / 4 - 1) / s.rate;
    return crossings / 2.0 / seconds;
}

// Peak level on channel 0 in the middle half of the sound (past the converters' edges).
double Peak(const Sound& s) {
    const std::size_t frames = s.samples.size() / s.channels;
    double peak = 0;
    for (std::size_t f = frames / 4; f < frames * 3 / 4; ++f)
        peak = std::max(peak, std::abs(static_cast<double>(s.samples[f * s.channels])));
    return peak / 32767.0;
}

// The files of a folder named as the save's temporary files are ("saveNN.wav").
int SaveFilesIn(const ScratchDir& dir) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.path().filename().string().rfind("save", 0) == 0) ++count;
    return count;
}

class WaveConversions : public ::testing::Test {
protected:
    // Opens and decodes `path` into src, as a host does before a save.
    void Load(const std::string& path) {
        src.strFilePath = CString(path);
        src.strTempFolder = CString(temp.path().string());
        ASSERT_EQ(facade.OpenFile(src.strFilePath, &src), 1);
        ASSERT_EQ(facade.GetPCMData(&src, nullptr), 1);
    }
    int SaveAs(const std::string& out, int rate, int channels, int bits) {
        CSoundFileInfo dst = src;
        dst.dwAudioFormat = AF_WAV;
        dst.strFilePath = CString(out);
        dst.wSampleRate = static_cast<WORD>(rate);
        dst.wChannels = static_cast<WORD>(channels);
        dst.wfx.nSamplesPerSec = static_cast<DWORD>(rate);
        dst.wfx.nChannels = static_cast<WORD>(channels);
        dst.wfx.wBitsPerSample = static_cast<WORD>(bits);
        return facade.SaveFile(&src, &dst, nullptr);
    }
    void TearDown() override { delete src.pTrackList; }

    ScratchDir temp;
    ScratchDir out;
    CAudioImport facade;
    CSoundFileInfo src;
};

TEST_F(WaveConversions, WavSourceIsResampledToTheTargetRateAndChannelCount) {
    WriteTestWav(out.file("in.wav"), 22050, 2, 16, SineTone(22050, 2, 22050, 1000, 0.5));
    Load(out.file("in.wav"));
    const struct { int rate, channels; } cases[] = {{44100, 2}, {48000, 1}, {22050, 1}, {11025, 2}};
    for (const auto& c : cases) {
        const std::string path = out.file("out-" + std::to_string(c.rate) + "-" + std::to_string(c.channels) + ".wav");
        ASSERT_EQ(SaveAs(path, c.rate, c.channels, 16), 1) << c.rate << " " << c.channels;
        const Sound s = ReadSound(path);
        EXPECT_EQ(s.rate, c.rate);
        EXPECT_EQ(s.channels, c.channels);
        EXPECT_EQ(s.subtype, SF_FORMAT_PCM_16);
        EXPECT_NEAR(static_cast<double>(s.samples.size() / c.channels), c.rate, 4.0) << "one second of sound";
        EXPECT_NEAR(ToneFrequency(s), 1000.0, 3.0);
        // Stereo to mono averages two channels a quarter period apart: the level falls by 1/sqrt(2).
        EXPECT_NEAR(Peak(s), c.channels == 1 ? 0.5 / std::sqrt(2.0) : 0.5, 0.01);
        EXPECT_EQ(SaveFilesIn(temp), 0) << "no intermediate file is left behind";
    }
}

TEST_F(WaveConversions, RefusedRateRatioFailsAndKeepsTheHostsFile) {
    WriteTestWav(out.file("in.wav"), 48000, 2, 16, SineTone(48000, 2, 4800, 440, 0.5));
    WriteBytes(out.file("keep.wav"), {1, 2, 3});
    Load(out.file("in.wav"));
    EXPECT_EQ(SaveAs(out.file("keep.wav"), 44000, 2, 16), 0);
    EXPECT_EQ(ReadBytes(out.file("keep.wav")), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(SaveFilesIn(temp), 0);  // the track write's intermediate file is removed on failure too
}

TEST_F(WaveConversions, Mp3TracksAreConvertedThroughTheGraph) {
    // An MP3 source made by the library itself from a tone.
    WriteTestWav(out.file("tone.wav"), 44100, 2, 16, SineTone(44100, 2, 44100 * 2, 1000, 0.5));
    CSoundFileInfo wav;
    wav.strFilePath = CString(out.file("tone.wav"));
    wav.dwAudioFormat = AF_WAV;
    wav.strTempFolder = CString(temp.path().string());
    CSoundFileInfo mp3;
    mp3.dwAudioFormat = AF_MP3;
    mp3.strFilePath = CString(out.file("tone.mp3"));
    mp3.dwBitRate = 192;
    {
        CAudioImport encoder;
        ASSERT_EQ(encoder.ConvertToMP3(&wav, &mp3, nullptr, 0), 1);
    }
    Load(out.file("tone.mp3"));
    const struct {
        int rate, channels, bits, subtype;
    } cases[] = {{22050, 1, 8, SF_FORMAT_PCM_U8}, {48000, 2, 16, SF_FORMAT_PCM_16}};
    for (const auto& c : cases) {
        const std::string path = out.file("out-" + std::to_string(c.rate) + ".wav");
        ASSERT_EQ(SaveAs(path, c.rate, c.channels, c.bits), 1) << c.rate;
        const Sound s = ReadSound(path);
        EXPECT_EQ(s.rate, c.rate);
        EXPECT_EQ(s.channels, c.channels);
        EXPECT_EQ(s.subtype, c.subtype);
        EXPECT_NEAR(static_cast<double>(s.samples.size() / c.channels) / c.rate, 2.0, 0.1) << "two seconds";
        EXPECT_NEAR(ToneFrequency(s), 1000.0, 5.0);
        // The intermediate 16-bit file and the facade's temporary output are both gone; the tracks stay.
        EXPECT_EQ(SaveFilesIn(temp), 0) << c.rate;
        EXPECT_TRUE(std::filesystem::exists(src.pTrackList->GetFirst()->strFileName.ToUtf8())) << c.rate;
    }
}

TEST(WaveEncode, ReencodesWavFilesTo44100HzStereo) {
    ScratchDir dir;
    const struct {
        int rate, channels, bits;
        int result;
    } cases[] = {{22050, 2, 16, 1}, {22050, 1, 16, 1}, {48000, 2, 24, 1}, {44100, 1, 16, 1}, {44100, 2, 16, 0}};
    for (const auto& c : cases) {
        const std::string name =
            std::to_string(c.rate) + "-" + std::to_string(c.channels) + "-" + std::to_string(c.bits);
        const std::string in = dir.file("in-" + name + ".wav");
        WriteTestWav(in, c.rate, c.channels, c.bits, SineTone(c.rate, c.channels, c.rate / 2, 500, 0.5));
        CAudioImport facade;
        CSoundFileInfo dst;
        dst.dwAudioFormat = AF_WAV;
        dst.strTempFolder = CString(dir.path().string());
        dst.strFilePath = CString(dir.file("out-" + name + ".wav"));
        EXPECT_EQ(facade.WaveConvert(CString(in), &dst, nullptr, 0), c.result) << name;
        EXPECT_EQ(dst.strFilePath, CString(dir.file("out-" + name + ".wav")));
        if (c.result == 0) {
            EXPECT_FALSE(std::filesystem::exists(dir.file("out-" + name + ".wav")));
            continue;
        }
        const Sound s = ReadSound(dir.file("out-" + name + ".wav"));
        EXPECT_EQ(s.rate, 44100) << name;
        EXPECT_EQ(s.channels, 2) << name;
        EXPECT_EQ(s.subtype, SF_FORMAT_PCM_16) << name;
        EXPECT_NEAR(static_cast<double>(s.samples.size() / 2), 22050.0, 4.0) << name;
        EXPECT_NEAR(ToneFrequency(s), 500.0, 4.0) << name;
    }
}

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

void PrintTo(const Target& t, std::ostream* os) {
    *os << t.rate << " Hz, " << t.channels << " ch, " << t.bits << " bit";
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
    dst.dwDuration = 20;
    RecordingWindow wnd;
    // The stop comes from a thread of the host's own once the first progress message is in; the window
    // holds the run until the request is made, so it always lands while the graph runs.
    std::atomic<bool> progressed{false}, asked{false};
    wnd.onMessage = [&](const Message& m) {
        if (m.message != WM_IMPORT_PROGRESS || progressed.exchange(true)) return;
        while (!asked) std::this_thread::yield();
    };
    std::thread host([&] {
        while (!progressed) std::this_thread::yield();
        owner.SetStopProcess();
        asked = true;
    });
    const HRESULT result = CGraphToolkit::ConvertWaveFile(owner.m_bStop, in.c_str(), &dst, out.c_str(), &wnd);
    progressed = true;
    host.join();
    EXPECT_EQ(result, S_FALSE);
    EXPECT_EQ(wnd.Messages().back(), (Message{WM_IMPORT_ABORTED, static_cast<WPARAM>(-1), -1}));
    EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
