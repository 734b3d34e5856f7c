// Program benchmark: each command of the sonvey program (a process with its window, its pump and its
// progress display) against the same facade calls made in this process by a host with no window, on the
// same files in the same run; a host whose window lives on the working thread against one with no window;
// and a batch of 16 one-minute files converted with -j 4 against the same conversions one after another.
// The best of three runs of each is taken.
// Targets: every command within 1.05 times the bare library; the window host within 1.05 times.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <sonvey/sonvey.h>

#include "support/BenchSupport.h"

namespace {

namespace fs = std::filesystem;
constexpr int kRate = 44100;

bool WriteWave(const std::string& path, int seconds) {
    const std::uint32_t frames = static_cast<std::uint32_t>(seconds) * kRate;
    std::ofstream out(path, std::ios::binary);
    bench::WriteWaveHeader(out, kRate, 2, frames);
    std::vector<std::int16_t> block;
    double phase = 0;
    for (std::uint32_t f = 0; f < frames; ++f) {
        phase += 2 * M_PI * (200.0 + 800.0 * f / frames) / kRate;
        const auto s = static_cast<std::int16_t>(12000 * std::sin(phase));
        block.push_back(s);
        block.push_back(static_cast<std::int16_t>(-s));
        if (block.size() >= 65536 || f + 1 == frames) {
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 2));
            block.clear();
        }
    }
    return static_cast<bool>(out);
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

bool Program(const std::string& arguments) { return bench::Shell(std::string(SONVEY_CLI) + " " + arguments + " -q -y"); }

// A window on the calling thread that takes the library's messages and does nothing with them.
class QuietWindow : public CWnd {
public:
    LRESULT WindowProc(UINT, WPARAM, LPARAM) override { return 0; }
};

// OpenFile, GetPCMData and SaveFile with the target's rate and channels changed when asked.
bool LoadAndSave(const std::string& in, const std::string& out, const std::string& temp, WORD rate, WORD channels,
                 CWnd* wnd) {
    CAudioImport facade;
    CSoundFileInfo source;
    source.strFilePath = in;
    source.strTempFolder = temp;
    if (!facade.OpenFile(in, &source) || !facade.GetPCMData(&source, wnd)) return false;
    std::unique_ptr<CTrackList> list(source.pTrackList);
    CSoundFileInfo target = source;
    target.dwAudioFormat = AF_WAV;
    target.strFilePath = out;
    if (rate) target.wSampleRate = rate, target.wfx.nSamplesPerSec = rate;
    if (channels) target.wChannels = channels, target.wfx.nChannels = channels;
    const int saved = facade.SaveFile(&source, &target, wnd);
    source.pTrackList = nullptr;
    for (const auto& entry : fs::directory_iterator(temp)) fs::remove(entry.path());
    return saved != 0;
}

// The best wall times of two runs taken in turns, so that both meet the same load of a shared machine.
std::pair<double, double> BestInTurns(const char* who, const std::function<bool()>& a, const std::function<bool()>& b,
                                      int repeats = 5) {
    double bestA = 1e30, bestB = 1e30;
    for (int i = 0; i < repeats; ++i) {
        bestA = std::min(bestA, bench::BestSeconds(who, a, 1));
        bestB = std::min(bestB, bench::BestSeconds(who, b, 1));
    }
    return {bestA, bestB};
}

struct Row {
    std::string name;
    double program, bare;
};

}  // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / "sonvey-cli-bench";
    fs::remove_all(dir);
    fs::create_directories(dir / "temp");
    fs::create_directories(dir / "batch-in");
    fs::create_directories(dir / "batch-out");
    const std::string wav = (dir / "long.wav").string(), wav5 = (dir / "five.wav").string();
    const std::string mp3 = (dir / "five.mp3").string(), out = (dir / "out.wav").string();
    const std::string outMp3 = (dir / "out.mp3").string(), temp = (dir / "temp").string();
    if (!WriteWave(wav, 600) || !WriteWave(wav5, 300) ||
        !bench::Shell("ffmpeg -y -v error -i " + Quote(wav5) + " -b:a 128k " + Quote(mp3))) {
        std::fprintf(stderr, "cli_bench: cannot make the inputs (ffmpeg is needed)\n");
        return 1;
    }
    std::printf("inputs: 10-minute and 5-minute 44.1 kHz stereo WAV files, the 5-minute one as 128 kbit/s MP3\n");

    std::vector<Row> rows;
    const auto measure = [&](const std::string& name, const std::string& arguments, const std::function<bool()>& bare) {
        const auto [p, b] = BestInTurns(name.c_str(), [&] { return Program(arguments); }, bare);
        rows.push_back({name, p, b});
    };
    measure("save WAV as WAV", "save " + Quote(wav) + " " + Quote(out),
            [&] { return LoadAndSave(wav, out, temp, 0, 0, nullptr); });
    measure("save MP3 as WAV 48 kHz mono", "save " + Quote(mp3) + " " + Quote(out) + " --rate 48000 --channels 1",
            [&] { return LoadAndSave(mp3, out, temp, 48000, 1, nullptr); });
    measure("decode WAV", "decode " + Quote(wav), [&] {
        CAudioImport facade;
        CSoundFileInfo source;
        source.strFilePath = wav;
        source.strTempFolder = temp;
        const bool ok = facade.OpenFile(wav, &source) && facade.GetPCMData(&source, nullptr);
        delete source.pTrackList;
        source.pTrackList = nullptr;
        for (const auto& entry : fs::directory_iterator(temp)) fs::remove(entry.path());
        return ok;
    });
    measure("convert MP3 to WAV", "convert " + Quote(mp3) + " " + Quote(out), [&] {
        CAudioImport facade;
        CSoundFileInfo source;
        source.strFilePath = mp3;
        source.strTempFolder = temp;
        return facade.OpenFile(mp3, &source) && facade.ConvertToWave(&source, CString(out), nullptr, 0, 0, 0) == 1;
    });
    measure("convert WAV to MP3", "convert " + Quote(wav5) + " " + Quote(outMp3), [&] {
        CAudioImport facade;
        CSoundFileInfo source, target;
        source.strFilePath = wav5;
        source.strTempFolder = temp;
        target.dwAudioFormat = AF_MP3;
        target.strFilePath = outMp3;
        target.strTempFolder = temp;
        target.dwBitRate = 128;
        return facade.OpenFile(wav5, &source) && facade.ConvertToMP3(&source, &target, nullptr, 0) == 1;
    });
    measure("resample WAV to 48 kHz", "resample " + Quote(wav) + " " + Quote(out) + " --rate 48000", [&] {
        CWaveResampler resampler;
        return resampler.ResampleFile(CString(wav), CString(out), 48000, 2, 2) == 1;
    });

    std::printf("\n%-30s %10s %10s %8s\n", "command", "program s", "library s", "ratio");
    bool within = true;
    for (const Row& r : rows) {
        std::printf("%-30s %10.3f %10.3f %8.3f\n", r.name.c_str(), r.program, r.bare, r.program / r.bare);
        within = within && r.program / r.bare <= 1.05;
    }
    std::printf("target: every ratio at most 1.05: %s\n", within ? "met" : "NOT met");
    const double startup = bench::BestSeconds("start-up", [] { return bench::Shell(std::string(SONVEY_CLI) + " --version"); }, 5);
    std::printf("(the program's start-up, sonvey --version, takes %.3f s of each program time)\n", startup);

    // The library with a window on the working thread against none: the codecs' turn for the window.
    QuietWindow window;
    const auto [withWindow, without] = BestInTurns("window host", [&] { return LoadAndSave(wav, out, temp, 0, 0, &window); },
                                                   [&] { return LoadAndSave(wav, out, temp, 0, 0, nullptr); });
    std::printf("\nWAV load and save, host with a window on its thread: %.3f s, with no window: %.3f s, ratio %.3f "
                "(target at most 1.05: %s)\n",
                withWindow, without, withWindow / without, withWindow / without <= 1.05 ? "met" : "NOT met");

    // A batch of 16 one-minute files to MP3.
    std::string inputs;
    for (int i = 0; i < 16; ++i) {
        const std::string path = (dir / "batch-in" / ("file" + std::to_string(i) + ".wav")).string();
        if (!WriteWave(path, 60)) return 1;
        inputs += " " + Quote(path);
    }
    const std::string batch = "convert" + inputs + " -d " + Quote((dir / "batch-out").string()) + " --to mp3";
    const auto [serial, parallel] = BestInTurns("batch", [&] { return Program(batch + " -j 1"); },
                                                [&] { return Program(batch + " -j 4"); }, 2);
    std::printf("\nbatch of 16 one-minute WAV files to MP3: one after another %.3f s, -j 4 %.3f s, speed-up %.2f\n",
                serial, parallel, serial / parallel);
    fs::remove_all(dir);
    return 0;
}
