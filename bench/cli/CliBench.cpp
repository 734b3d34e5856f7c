// Program benchmark: each command of the sonvey program (a process with its window, its pump and its
// progress display) against the same facade calls made by a small host with no window (this benchmark run
// as a process of its own, so both sides start a process and touch fresh memory), on the same files in the
// same run; a host whose window lives on the working thread against one with no window;
// and a batch of 16 one-minute files converted with -j 4 against the same conversions one after another.
// The runs of the two sides take turns (seven each), and the best of each side is compared; processor
// times are printed beside the wall times, as they depend less on what else the machine runs.
// Targets: every command within 1.05 times the bare library; the window host within 1.05 times.
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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

using bench::ShellQuote;

// The words joined by spaces.
std::string Words(std::initializer_list<std::string> words) {
    std::string text;
    for (const std::string& w : words) {
        if (!text.empty()) text += ' ';
        text += w;
    }
    return text;
}

bool Program(const std::string& arguments) {
    std::string command = SONVEY_CLI;
    command += " ";
    command += arguments;
    command += " -q -y";
    return bench::Shell(command);
}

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

// Processor time (user and system) of this process and of its waited-for children, in seconds.
double CpuSeconds() {
    double total = 0;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(who, &usage);
        total +=
            usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + 1e-6 * (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    }
    return total;
}

struct Timing {
    double wall = 1e30, cpu = 1e30;  // best of the runs
};

// The best wall and processor times of two runs taken in turns, so that both meet the same load of a
// shared machine.
std::pair<Timing, Timing> BestInTurns(const char* who, const std::function<bool()>& a, const std::function<bool()>& b,
                                      int repeats = 7) {
    Timing ta, tb;
    const auto once = [who](const std::function<bool()>& run, Timing& t) {
        const double cpu = CpuSeconds();
        t.wall = std::min(t.wall, bench::BestSeconds(who, run, 1));
        t.cpu = std::min(t.cpu, CpuSeconds() - cpu);
    };
    for (int i = 0; i < repeats; ++i) {
        once(a, ta);
        once(b, tb);
    }
    return {ta, tb};
}

struct Row {
    std::string name;
    Timing program, bare;
};

// The bare host: one job of facade calls with no window, run in a process of its own as the program is.
int RunHost(int argc, char** argv) {
    const std::string job = argv[2];
    const auto arg = [&](int i) { return std::string(i < argc ? argv[i] : ""); };
    const std::string in = arg(3), out = arg(4), temp = arg(5);
    bool ok = false;
    if (job == "save") {
        ok = LoadAndSave(in, out, temp, static_cast<WORD>(std::atoi(arg(6).c_str())),
                         static_cast<WORD>(std::atoi(arg(7).c_str())), nullptr);
    } else if (job == "decode") {
        CAudioImport facade;
        CSoundFileInfo source;
        source.strFilePath = in;
        source.strTempFolder = temp;
        ok = facade.OpenFile(in, &source) && facade.GetPCMData(&source, nullptr);
        delete source.pTrackList;
        source.pTrackList = nullptr;
        for (const auto& entry : fs::directory_iterator(temp)) fs::remove(entry.path());
    } else if (job == "to-wav") {
        CAudioImport facade;
        CSoundFileInfo source;
        source.strFilePath = in;
        source.strTempFolder = temp;
        ok = facade.OpenFile(in, &source) && facade.ConvertToWave(&source, CString(out), nullptr, 0, 0, 0) == 1;
    } else if (job == "to-mp3") {
        CAudioImport facade;
        CSoundFileInfo source, target;
        source.strFilePath = in;
        source.strTempFolder = temp;
        target.dwAudioFormat = AF_MP3;
        target.strFilePath = out;
        target.strTempFolder = temp;
        target.dwBitRate = 128;
        ok = facade.OpenFile(in, &source) && facade.ConvertToMP3(&source, &target, nullptr, 0) == 1;
    } else if (job == "resample") {
        CWaveResampler resampler;
        ok = resampler.ResampleFile(CString(in), CString(out), 48000, 2, 2) == 1;
    }
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "--host") return RunHost(argc, argv);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const fs::path dir = fs::temp_directory_path() / "sonvey-cli-bench";
    fs::remove_all(dir);
    fs::create_directories(dir / "temp");
    fs::create_directories(dir / "batch-in");
    fs::create_directories(dir / "batch-out");
    const std::string wav = (dir / "long.wav").string(), wav5 = (dir / "five.wav").string();
    const std::string mp3 = (dir / "five.mp3").string(), out = (dir / "out.wav").string();
    const std::string outMp3 = (dir / "out.mp3").string(), temp = (dir / "temp").string();
    // The bare host writes outputs of its own: two writers taking turns at one file would make each replace
    // a file whose pages the other's run is still writing back, and wait for them.
    const std::string hostOut = (dir / "host-out.wav").string(), hostOutMp3 = (dir / "host-out.mp3").string();
    if (!bench::WriteSweepWave(wav, 600) || !bench::WriteSweepWave(wav5, 300) ||
        !bench::Shell(Words({"ffmpeg -y -v error -i", ShellQuote(wav5), "-b:a 128k", ShellQuote(mp3)}))) {
        std::fprintf(stderr, "cli_bench: cannot make the inputs (ffmpeg is needed)\n");
        return 1;
    }
    std::printf("inputs: 10-minute and 5-minute 44.1 kHz stereo WAV files, the 5-minute one as 128 kbit/s MP3\n");

    std::vector<Row> rows;
    const auto measure = [&](const std::string& name, const std::string& arguments, const std::string& host) {
        const auto [p, b] = BestInTurns(
            name.c_str(), [&] { return Program(arguments); },
            [&] {
                return bench::Shell(Words({ShellQuote(self), "--host", host}));
            });
        rows.push_back({name, p, b});
    };
    measure("save WAV as WAV", Words({"save", ShellQuote(wav), ShellQuote(out)}),
            Words({"save", ShellQuote(wav), ShellQuote(hostOut), ShellQuote(temp), "0 0"}));
    measure("save MP3 as WAV 48 kHz mono",
            Words({"save", ShellQuote(mp3), ShellQuote(out), "--rate 48000 --channels 1"}),
            Words({"save", ShellQuote(mp3), ShellQuote(hostOut), ShellQuote(temp), "48000 1"}));
    measure("decode WAV", Words({"decode", ShellQuote(wav)}),
            Words({"decode", ShellQuote(wav), ShellQuote(hostOut), ShellQuote(temp)}));
    measure("convert MP3 to WAV", Words({"convert", ShellQuote(mp3), ShellQuote(out)}),
            Words({"to-wav", ShellQuote(mp3), ShellQuote(hostOut), ShellQuote(temp)}));
    measure("convert WAV to MP3", Words({"convert", ShellQuote(wav5), ShellQuote(outMp3)}),
            Words({"to-mp3", ShellQuote(wav5), ShellQuote(hostOutMp3), ShellQuote(temp)}));
    measure("resample WAV to 48 kHz", Words({"resample", ShellQuote(wav), ShellQuote(out), "--rate 48000"}),
            Words({"resample", ShellQuote(wav), ShellQuote(hostOut)}));

    std::printf("\n%-30s %10s %10s %8s   %9s %9s %8s\n", "command", "program s", "library s", "ratio", "cpu prog",
                "cpu lib", "ratio");
    bool within = true;
    for (const Row& r : rows) {
        const double ratio = r.program.wall / r.bare.wall;
        std::printf("%-30s %10.3f %10.3f %8.3f   %9.3f %9.3f %8.3f\n", r.name.c_str(), r.program.wall, r.bare.wall,
                    ratio, r.program.cpu, r.bare.cpu, r.program.cpu / r.bare.cpu);
        within = within && ratio <= 1.05;
    }
    std::printf("target: every ratio at most 1.05: %s\n", within ? "met" : "NOT met");

    // The library with a window on the working thread against none: the codecs' turn for the window.
    QuietWindow window;
    const auto [withWindow, without] = BestInTurns(
        "window host", [&] { return LoadAndSave(wav, out, temp, 0, 0, &window); },
        [&] { return LoadAndSave(wav, hostOut, temp, 0, 0, nullptr); });
    const double windowRatio = withWindow.wall / without.wall;
    std::printf(
        "\nWAV load and save, host with a window on its thread: %.3f s, with no window: %.3f s, ratio %.3f "
        "(target at most 1.05: %s)\n",
        withWindow.wall, without.wall, windowRatio, windowRatio <= 1.05 ? "met" : "NOT met");

    // A batch of 16 one-minute files to MP3.
    std::string inputs;
    for (int i = 0; i < 16; ++i) {
        std::string name = "file";
        name += std::to_string(i);
        name += ".wav";
        const std::string path = (dir / "batch-in" / name).string();
        if (!bench::WriteSweepWave(path, 60)) return 1;
        inputs += ' ';
        inputs += ShellQuote(path);
    }
    const std::string batch = Words({"convert", inputs, "-d", ShellQuote((dir / "batch-out").string()), "--to mp3"});
    const auto [serial, parallel] = BestInTurns(
        "batch", [&] { return Program(batch + " -j 1"); }, [&] { return Program(batch + " -j 4"); }, 2);
    std::printf("\nbatch of 16 one-minute WAV files to MP3: one after another %.3f s, -j 4 %.3f s, speed-up %.2f\n",
                serial.wall, parallel.wall, serial.wall / parallel.wall);
    fs::remove_all(dir);
    return 0;
}
