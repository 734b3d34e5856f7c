// WAV files made by sox and ffmpeg (88.2 and 96 kHz, 32- and 64-bit float, extensible 24-bit and 6-channel,
// RF64, 8-bit mono with an odd frame count) through open, decode, save and the resampler, each output checked
// by ffprobe and sox; a header that kept the ds64 chunk's place; the progress of every WAV save route; saves
// of tracks that lost their files.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/base/WaveWriter.h"
#include "codecs/wav/ImportWave.h"
#include "facade/AudioImport.h"
#include "platform/riff/WaveFormat.h"
#include "resampler/WaveResampler.h"
#include "support/RunProgram.h"
#include "tests/codecs/wav/WavTestHelpers.h"
#include "tracks/TrackList.h"

namespace {

using testsupport::ErrorOutput;
using testsupport::Le32;
using testsupport::ReadBytes;
using testsupport::RecordingWindow;
using testsupport::RunProgram;
using testsupport::ScratchDir;
using testsupport::WriteBytes;
using wavtest::Session;

constexpr double kToneHz = 1000.0;
constexpr double kToneLevel = 0.5;

// A fixture: how the tool makes it and what it holds.
struct ToolFile {
    const char* name;
    const char* tool;               // "sox" or "ffmpeg"
    std::vector<std::string> args;  // the tool's arguments; "OUT" stands for the file
    DWORD rate;
    WORD channels;
    DWORD frames;
    DWORD resampleTo;   // a rate the converter takes from `rate`
    int resampleBytes;  // output bytes per sample of the converter
};

std::vector<ToolFile> ToolFiles() {
    const std::string sine = "0.5*sin(2*PI*1000*t)";
    return {
        {"96 kHz stereo 16-bit (sox)",
         "sox",
         {"-n", "-r", "96000", "-c", "2", "-b", "16", "OUT", "synth", "1.5", "sine", "1000", "vol", "0.5"},
         96000,
         2,
         144000,
         48000,
         2},
        {"88.2 kHz mono 16-bit (sox)",
         "sox",
         {"-n", "-r", "88200", "-c", "1", "-b", "16", "OUT", "synth", "1.5", "sine", "1000", "vol", "0.5"},
         88200,
         1,
         132300,
         44100,
         2},
        {"32-bit float stereo (sox)",
         "sox",
         {"-n", "-r", "44100", "-c", "2", "-e", "floating-point", "-b", "32", "OUT", "synth", "1.5", "sine", "1000",
          "vol", "0.5"},
         44100,
         2,
         66150,
         48000,
         2},
        {"64-bit float mono, extensible (ffmpeg)",
         "ffmpeg",
         {"-v", "error", "-f", "lavfi", "-i", "aevalsrc=" + sine + ":s=48000:d=1.5", "-c:a", "pcm_f64le", "OUT"},
         48000,
         1,
         72000,
         44100,
         2},
        {"24-bit stereo, extensible (ffmpeg)",
         "ffmpeg",
         {"-v", "error", "-f", "lavfi", "-i", "aevalsrc=" + sine + ":c=stereo:s=48000:d=1.5", "-c:a", "pcm_s24le",
          "OUT"},
         48000,
         2,
         72000,
         32000,
         3},
        {"6-channel 16-bit, extensible (ffmpeg)",
         "ffmpeg",
         {"-v", "error", "-f", "lavfi", "-i", "aevalsrc=" + sine + ":c=5.1:s=48000:d=1.5", "-c:a", "pcm_s16le", "OUT"},
         48000,
         6,
         72000,
         24000,
         2},
        {"RF64 stereo 16-bit under 4 GiB (ffmpeg)",
         "ffmpeg",
         {"-v", "error", "-f", "lavfi", "-i", "aevalsrc=" + sine + ":c=stereo:s=44100:d=1.5", "-c:a", "pcm_s16le",
          "-rf64", "always", "OUT"},
         44100,
         2,
         66150,
         48000,
         2},
        {"8-bit mono, odd frame count (sox)",
         "sox",
         {"-r", "8000", "-n", "-r", "8000", "-c", "1", "-b", "8", "-e", "unsigned-integer", "OUT", "synth", "8001s",
          "sine", "1000", "vol", "0.5"},
         8000,
         1,
         8001,
         16000,
         1},
    };
}

std::string Make(const ToolFile& f, const ScratchDir& dir) {
    const std::string path = dir.file("in.wav");
    std::vector<std::string> args = f.args;
    for (auto& a : args)
        if (a == "OUT") a = path;
    if (std::string(f.tool) == "ffmpeg") args.insert(args.begin(), "-y");
    const auto run = RunProgram(f.tool, args, ErrorOutput::Capture);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return path;
}

// What ffprobe and sox say of a WAV file.
struct Probe {
    DWORD rate = 0;
    int channels = 0;
    double seconds = 0;
    double hz = 0;         // sox's estimate of the first channel's frequency
    double peak = 0;       // the first channel's peak, full scale 1
    std::string warnings;  // what sox warns about while reading
};

std::map<std::string, std::string> KeyValues(const std::string& text, char separator) {
    std::map<std::string, std::string> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find(separator);
        if (at == std::string::npos) continue;
        auto trim = [](std::string s) {
            s.erase(0, s.find_first_not_of(' '));
            s.erase(s.find_last_not_of(' ') + 1);
            return s;
        };
        out[trim(line.substr(0, at))] = trim(line.substr(at + 1));
    }
    return out;
}

Probe ProbeFile(const std::string& path) {
    Probe p;
    const auto ff = RunProgram("ffprobe",
                               {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                "stream=sample_rate,channels,duration", "-of", "default=nw=1", path},
                               ErrorOutput::Capture);
    auto kv = KeyValues(ff.output, '=');
    p.rate = static_cast<DWORD>(std::stoul(kv.count("sample_rate") ? kv["sample_rate"] : "0"));
    p.channels = std::stoi(kv.count("channels") ? kv["channels"] : "0");
    p.seconds = std::stod(kv.count("duration") ? kv["duration"] : "0");
    const auto sox = RunProgram("sox", {"-V2", path, "-n", "remix", "1", "stat"}, ErrorOutput::Capture);
    kv = KeyValues(sox.output, ':');
    p.hz = std::stod(kv.count("Rough   frequency") ? kv["Rough   frequency"] : "0");
    p.peak = std::stod(kv.count("Maximum amplitude") ? kv["Maximum amplitude"] : "0");
    std::istringstream lines(sox.output);
    for (std::string line; std::getline(lines, line);)
        if (line.find("WARN") != std::string::npos) p.warnings += line + "\n";
    return p;
}

// The output has the rate, channels and length asked for, and carries the source's tone at its level.
void ExpectTone(const std::string& path, DWORD rate, int channels, double seconds) {
    const Probe p = ProbeFile(path);
    EXPECT_EQ(p.rate, rate);
    EXPECT_EQ(p.channels, channels);
    EXPECT_NEAR(p.seconds, seconds, 3.0 / rate + 1e-6);
    EXPECT_NEAR(p.hz, kToneHz, kToneHz * 0.03);
    EXPECT_NEAR(p.peak, kToneLevel, 0.03);  // neither near silence nor raised to full scale
    EXPECT_EQ(p.warnings, "");
}

// The RIFF sizes of a file whose data chunk starts at byte 36: the data size its true length, a pad byte
// after odd data, the RIFF size counting it.
void ExpectRiffSizes(const std::string& path) {
    const auto b = ReadBytes(path);
    ASSERT_GE(b.size(), 44u);
    const std::uint32_t data = Le32(b, 40);
    EXPECT_EQ(b.size(), 44u + data + data % 2);
    EXPECT_EQ(Le32(b, 4), b.size() - 8);
}

TEST(RealToolWav, EveryFixtureOpensDecodesSavesAndResamples) {
    for (const ToolFile& f : ToolFiles()) {
        SCOPED_TRACE(f.name);
        ScratchDir dir;
        const std::string in = Make(f, dir);
        const double seconds = static_cast<double>(f.frames) / f.rate;

        // Open and decode: the full rate, every frame, the tone at its level.
        Session s;
        ASSERT_TRUE(s.Open(in, dir.path().string()));
        EXPECT_EQ(s.info.wfx.nSamplesPerSec, f.rate);
        EXPECT_EQ(s.info.wSampleRate, static_cast<WORD>(f.rate));
        EXPECT_EQ(s.info.wChannels, f.channels);
        EXPECT_EQ(s.info.dwFrames, f.frames);
        DWORD frames = 0;
        for (CTrack* t = s.list->GetFirst(); t; t = t->pNext) {
            EXPECT_EQ(t->dwSampleRate, f.rate);
            frames += t->dwFrames;
        }
        EXPECT_EQ(frames, f.frames);
        const auto timeline = wavtest::Timeline(*s.list);
        int peak = 0;
        for (std::size_t i = 0; i < timeline.size(); i += f.channels) peak = std::max(peak, std::abs(int{timeline[i]}));
        EXPECT_NEAR(peak / 32767.0, kToneLevel, 0.03);

        // Save at the source's rate (straight) and at the converter's rate (the resample route).
        CSoundFileInfo same = s.Target(dir.file("same.wav"), f.rate);
        ASSERT_EQ(s.facade.SaveFile(&s.info, &same, nullptr), 1);
        ExpectTone(dir.file("same.wav"), f.rate, f.channels, seconds);
        CSoundFileInfo other = s.Target(dir.file("other.wav"), f.resampleTo);
        ASSERT_EQ(s.facade.SaveFile(&s.info, &other, nullptr), 1);
        ExpectTone(dir.file("other.wav"), f.resampleTo, f.channels, static_cast<double>(f.frames) / f.rate);

        // The converter straight on the tool's file.
        CWaveResampler resampler;
        ASSERT_EQ(resampler.ResampleFile(CString(in), CString(dir.file("resampled.wav")),
                                         static_cast<int>(f.resampleTo), f.channels, f.resampleBytes),
                  1);
        ExpectTone(dir.file("resampled.wav"), f.resampleTo, f.channels, seconds);
        ExpectRiffSizes(dir.file("resampled.wav"));
    }
}

// A WAV file holding MPEG audio (format tag 0x55, as recorders and ffmpeg write it): libsndfile only
// estimates its frame count from the data's size, so the file is read to its end and the record takes the
// frames it gave, as many as ffmpeg decodes.
TEST(RealToolWav, MpegAudioInAWavFileIsReadToItsEnd) {
    ScratchDir dir;
    const std::string in = dir.file("mpeg.wav");
    const auto made = RunProgram(
        "ffmpeg",
        {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
         "aevalsrc=0.5*sin(2*PI*1000*t)|0.5*sin(2*PI*1000*t):s=44100:d=2.5", "-c:a", "libmp3lame", "-f", "wav", in},
        ErrorOutput::Capture);
    ASSERT_EQ(made.exitCode, 0) << made.output;
    ASSERT_EQ(
        RunProgram("ffmpeg", {"-nostdin", "-v", "error", "-y", "-i", in, dir.file("ffmpeg.wav")}, ErrorOutput::Capture)
            .exitCode,
        0);
    const DWORD frames = static_cast<DWORD>(std::lround(ProbeFile(dir.file("ffmpeg.wav")).seconds * 44100));

    Session s;
    ASSERT_TRUE(s.Open(in, dir.path().string()));
    EXPECT_EQ(s.info.dwFrames, frames);
    EXPECT_EQ(s.info.dwDataSize, frames * 4);
    DWORD inTracks = 0;
    for (CTrack* t = s.list->GetFirst(); t; t = t->pNext) inTracks += t->dwFrames;
    EXPECT_EQ(inTracks, frames);
    CSoundFileInfo same = s.Target(dir.file("same.wav"), 44100);
    ASSERT_EQ(s.facade.SaveFile(&s.info, &same, nullptr), 1);
    ExpectTone(dir.file("same.wav"), 44100, 2, frames / 44100.0);
}

// The converter's 8-bit output of an odd frame count ends in a pad byte that strict readers want.
TEST(RealToolWav, OddDataGetsItsPadByte) {
    const ToolFile f = ToolFiles().back();
    ScratchDir dir;
    const std::string in = Make(f, dir);
    CWaveResampler resampler;
    ASSERT_EQ(resampler.ResampleFile(CString(in), CString(dir.file("same.wav")), 8000, 1, 1), 1);
    const auto b = ReadBytes(dir.file("same.wav"));
    ASSERT_EQ(b.size(), 44u + 8001 + 1);
    EXPECT_EQ(b[40] | (b[41] << 8), 8001);
    ExpectRiffSizes(dir.file("same.wav"));
    ExpectTone(dir.file("same.wav"), 8000, 1, 8001.0 / 8000);
}

// A file whose writer expected it to pass 4 GiB but that ended below keeps the JUNK chunk before fmt that
// held the ds64 chunk's place: ffprobe, sox, libsndfile and the converter read it as the WAV file it is.
TEST(RealToolWav, AReservedHeaderBelowFourGiBIsReadByEveryReader) {
    ScratchDir dir;
    const std::string path = dir.file("reserved.wav");
    const DWORD rate = 22050, frames = 33075;
    const auto tone = testsupport::SineTone(static_cast<int>(rate), 2, frames, kToneHz, kToneLevel);
    CWaveWriter writer;
    const WAVEFORMATEX wfx = riff::PcmWaveFormat(2, rate, 16);
    ASSERT_EQ(writer.WriteWaveInit(CString(path), &wfx, 1, 8ull << 30), 1);
    ASSERT_EQ(writer.WriteWaveData(tone.data(), static_cast<DWORD>(tone.size() * 2)), 1);
    writer.WriteWaveClose(nullptr, 1);
    const auto b = ReadBytes(path);
    ASSERT_EQ(b.size(), 80u + tone.size() * 2);
    ASSERT_EQ(std::string(b.begin() + 12, b.begin() + 16), "JUNK");

    ExpectTone(path, rate, 2, 1.5);
    SF_INFO info{};
    SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(sf, nullptr);
    EXPECT_EQ(info.frames, frames);
    std::vector<std::int16_t> read(tone.size() + 2);
    EXPECT_EQ(sf_readf_short(sf, read.data(), frames + 1), frames);
    read.resize(tone.size());
    EXPECT_EQ(read, tone);
    sf_close(sf);
    CWaveResampler resampler;
    ASSERT_EQ(resampler.ResampleFile(CString(path), CString(dir.file("resampled.wav")), 44100, 2, 2), 1);
    ExpectTone(dir.file("resampled.wav"), 44100, 2, 1.5);
}

enum class Route { Direct, Resample, WriteAndConvert };

struct RouteCase {
    const char* name;
    Route route;
};

const RouteCase kRoutes[] = {
    {"direct", Route::Direct},
    {"resample", Route::Resample},
    {"write and convert", Route::WriteAndConvert},
};

// A target for the route; the source record is changed to look like a non-WAV source for the converter
// graph's route.
CSoundFileInfo TargetFor(Route route, Session& s, const std::string& path) {
    CSoundFileInfo target = s.Target(path, route == Route::Direct ? s.info.wfx.nSamplesPerSec : 22050);
    if (route == Route::WriteAndConvert) s.info.dwAudioFormat = AF_MP3;
    return target;
}

// Progress never passes its whole, never goes back, never repeats itself, and ends at the whole, also for a
// list longer than the record's frame count.
TEST(RealToolWav, EverySaveRouteReportsProgressInOrder) {
    for (const RouteCase& r : kRoutes) {
        SCOPED_TRACE(r.name);
        ScratchDir dir;
        testsupport::WriteTestWav(dir.file("in.wav"), 44100, 2, 16,
                                  testsupport::SineTone(44100, 2, 44100 * 25, 1000, 0.5));
        Session s;
        ASSERT_TRUE(s.Open(dir.file("in.wav"), dir.path().string()));
        // The host copied the last track to the end without telling the record.
        s.list->Add(new CTrack(s.list->GetFirst()));
        CSoundFileInfo target = TargetFor(r.route, s, dir.file("out.wav"));
        target.dwFrames = 1000;
        target.dwDuration = 1;
        ASSERT_EQ(CImportWave::ChooseSaveRoute(s.info, target),
                  r.route == Route::Direct     ? CImportWave::SaveRoute::Direct
                  : r.route == Route::Resample ? CImportWave::SaveRoute::Resample
                                               : CImportWave::SaveRoute::WriteAndConvert);
        // A slow host's window, which gets every reading the pacer would otherwise hold back.
        RecordingWindow wnd;
        wnd.onMessage = [](const RecordingWindow::Message&) { testsupport::TakeThePacersInterval(); };
        CImportWave codec;
        ASSERT_EQ(codec.SaveFile(&s.info, &target, &wnd), 1);
        const auto progress = wavtest::ProgressOf(wnd);
        ASSERT_GE(progress.size(), 3u);
        // A message that repeats the one before tells the host nothing and makes it wait.
        for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_NE(progress[i], progress[i - 1]) << i;
        double last = 0;
        for (const auto& [whole, done] : progress) {
            ASSERT_GT(whole, 0u);
            const double share = static_cast<double>(done) / static_cast<double>(whole);
            EXPECT_GE(share, last) << done << " of " << whole;
            EXPECT_LE(share, 1.0) << done << " of " << whole;
            last = share;
        }
        EXPECT_EQ(progress.back().second, static_cast<LPARAM>(progress.back().first));
        // Through the middle, not in one jump at the end.
        EXPECT_GT(progress.size(), 4u);
    }
}

// A save of tracks whose files were deleted or cut short fails and leaves the target as it was, on every
// route, through the codec and through the facade.
TEST(RealToolWav, TracksThatLostTheirFilesFailTheSave) {
    enum class Loss { Deleted, Truncated };
    for (const Loss loss : {Loss::Deleted, Loss::Truncated}) {
        for (const RouteCase& r : kRoutes) {
            for (const bool facade : {false, true}) {
                SCOPED_TRACE(std::string(loss == Loss::Deleted ? "deleted, " : "truncated, ") + r.name +
                             (facade ? ", facade" : ", codec"));
                ScratchDir dir;
                testsupport::WriteTestWav(dir.file("in.wav"), 8000, 1, 16,
                                          testsupport::SineTone(8000, 1, 8000 * 25, 440, 0.5));
                Session s;
                ASSERT_TRUE(s.Open(dir.file("in.wav"), dir.path().string()));
                const std::string lost = s.list->GetFirst()->pNext->strFileName.ToUtf8();
                if (loss == Loss::Deleted)
                    std::filesystem::remove(lost);
                else
                    std::filesystem::resize_file(lost, std::filesystem::file_size(lost) / 2);
                WriteBytes(dir.file("out.wav"), {'k', 'e', 'e', 'p'});
                CSoundFileInfo target = TargetFor(r.route, s, dir.file("out.wav"));
                CImportWave codec;
                const int result =
                    facade ? s.facade.SaveFile(&s.info, &target, nullptr) : codec.SaveFile(&s.info, &target, nullptr);
                EXPECT_NE(result, 1);
                EXPECT_EQ(ReadBytes(dir.file("out.wav")), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
            }
        }
    }
}

}  // namespace
