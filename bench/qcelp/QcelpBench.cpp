// The QCELP-13K encoder as a user meets it: `sonvey save IN.wav OUT.qcp` of the installed program.
//   qcelp_bench SONVEY AMRNB_ROUNDTRIP
// On the ten speech files of the material's make_material.sh (espeak-ng and flite voices, pauses between the
// sentences): for each file the decoder-facing facts as ffmpeg reads the QCP file (erasures, packets against
// ceil(n / 160), decoded samples against 160 per packet, level against the input's, the rates used) and the
// objective measures of objective.py (log-spectral distance, mel-cepstral distortion, segmental SNR) against
// AMR-NB 12.2 kbit/s; then the encoding time of the whole material twice over against amrnb_roundtrip -e at
// 12.2 kbit/s on the same samples, each a fresh process on one core (the first CPU of this process's
// affinity mask), the two taking turns, the median of 5 runs.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/BenchSupport.h"

namespace {

constexpr int kRuns = 5;
const std::string kMaterial = SONVEY_QCELP_MATERIAL;

using bench::ShellOutput;
using bench::ShellQuote;

// Runs a shell command quietly; the benchmark ends when it fails.
void Must(const std::string& command) {
    if (!bench::Shell(command)) {
        std::fprintf(stderr, "qcelp_bench: failed: %s\n", command.c_str());
        std::exit(1);
    }
}

// Keeps this process, and the programs it runs, on the first CPU of its affinity mask.
void PinToOneCpu() {
    cpu_set_t all, one;
    CPU_ZERO(&all);
    CPU_ZERO(&one);
    sched_getaffinity(0, sizeof all, &all);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    sched_setaffinity(0, sizeof one, &one);
}

std::vector<std::int16_t> ReadRaw(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> s(bytes.size() / 2);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                         (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return s;
}

double LevelDb(const std::vector<std::int16_t>& s) {
    double sum = 0;
    for (const std::int16_t v : s) sum += (v / 32768.0) * (v / 32768.0);
    return s.empty() || sum == 0 ? -200.0 : 10.0 * std::log10(sum / static_cast<double>(s.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: qcelp_bench SONVEY AMRNB_ROUNDTRIP\n");
        return 2;
    }
    const std::string sonvey = std::filesystem::absolute(argv[1]), amr = std::filesystem::absolute(argv[2]);
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("qcelp-bench-" + std::to_string(getpid()));
    const std::string material = (dir / "material").string();
    std::filesystem::create_directories(dir);
    Must("bash " + ShellQuote(kMaterial + "/make_material.sh") + " " + ShellQuote(material));
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(material))
        if (e.path().extension() == ".wav") files.push_back(e.path().stem().string());
    std::sort(files.begin(), files.end());

    std::printf("decoder-facing facts (ffmpeg reading `sonvey save IN.wav OUT.qcp`)\n");
    std::printf("%-10s %7s %7s %8s %6s %6s %6s  %s\n", "file", "IFQ", "packets", "expected", "length", "level",
                "kbit/s", "payload bytes: packets");
    double bits = 0, seconds = 0;
    for (const std::string& f : files) {
        const std::string in = material + "/" + f + ".wav", out = (dir / (f + ".qcp")).string();
        const std::string raw = (dir / (f + ".raw")).string(), back = (dir / (f + ".back.raw")).string();
        Must(ShellQuote(sonvey) + " save -q -y " + ShellQuote(in) + " " + ShellQuote(out));
        Must("sox " + ShellQuote(in) + " -t raw " + ShellQuote(raw));
        const std::string log = ShellOutput("ffmpeg -nostdin -hide_banner -v repeat+warning -y -i " + ShellQuote(out) +
                                            " -f s16le -acodec pcm_s16le " + ShellQuote(back) + " 2>&1");
        int erasures = 0;
        for (std::size_t at = log.find("IFQ"); at != std::string::npos; at = log.find("IFQ", at + 1)) ++erasures;
        std::map<int, int> sizes;
        std::istringstream packets(
            ShellOutput("ffprobe -v error -show_entries packet=size -of csv=p=0 " + ShellQuote(out)));
        int count = 0;
        for (std::string line; std::getline(packets, line);)
            if (!line.empty()) ++sizes[std::atoi(line.c_str())], ++count;
        const std::vector<std::int16_t> input = ReadRaw(raw), decoded = ReadRaw(back);
        const std::size_t expected = (input.size() + 159) / 160;
        std::string mix;
        for (const auto& [size, n] : sizes) mix += " " + std::to_string(size) + ":" + std::to_string(n);
        const double fileBits = 8.0 * static_cast<double>(std::filesystem::file_size(out) - 194);
        bits += fileBits;
        seconds += 0.02 * count;
        std::printf("%-10s %7d %7d %8zu %6s %+6.2f %6.2f %s\n", f.c_str(), erasures, count, expected,
                    decoded.size() == 160u * static_cast<std::size_t>(count) ? "exact" : "WRONG",
                    LevelDb(decoded) - LevelDb(input), fileBits / (0.02 * count) / 1000.0, mix.c_str());
    }
    std::printf("average bit rate: %.2f kbit/s (full rate throughout: 14.00)\n\n", bits / seconds / 1000.0);

    std::printf("objective measures (objective.py; AMR-NB 12.2 kbit/s: amrnb_12k2, ours: qcelp13k)\n");
    std::fflush(stdout);
    // Its tables are this benchmark's output.
    const std::string objective = "/usr/bin/python3 " + ShellQuote(kMaterial + "/objective.py") + " " +
                                  ShellQuote(material) + " --amr " + ShellQuote(amr) + " --qcp-enc " +
                                  ShellQuote(ShellQuote(sonvey) + " save -q -y {in} {out}");
    if (std::system(objective.c_str()) != 0) {
        std::fprintf(stderr, "qcelp_bench: failed: %s\n", objective.c_str());
        return 1;
    }

    // Speed: the material twice over, as one file.
    const std::string all = (dir / "all.wav").string(), allRaw = (dir / "all.raw").string();
    std::string inputs;
    for (int twice = 0; twice < 2; ++twice)
        for (const std::string& f : files) inputs += " " + ShellQuote(material + "/" + f + ".wav");
    Must("sox -D" + inputs + " " + ShellQuote(all));
    Must("sox " + ShellQuote(all) + " -t raw " + ShellQuote(allRaw));
    const double audio = static_cast<double>(std::filesystem::file_size(allRaw)) / 16000.0;
    PinToOneCpu();
    std::vector<double> ours, peer;
    for (int run = 0; run < kRuns; ++run) {
        ours.push_back(
            bench::RunProcess("sonvey", {sonvey, "save", "-q", "-y", all, (dir / "all.qcp").string()}, false).cpu);
        peer.push_back(
            bench::RunProcess("amrnb_roundtrip", {amr, "-e", allRaw, (dir / "all.amr").string()}, false).cpu);
    }
    const double a = bench::Median(ours), b = bench::Median(peer);
    std::printf("\nencoding %.1f s of speech on one core, median of %d fresh processes in turns:\n", audio, kRuns);
    std::printf("  sonvey save .qcp      %.3f s (%.0fx real time)\n", a, audio / a);
    std::printf("  amrnb_roundtrip -e    %.3f s (%.0fx real time)\n", b, audio / b);
    std::printf("  ratio                 %.2f (target: at most 2.0)\n", a / b);
    std::filesystem::remove_all(dir);
    return 0;
}
