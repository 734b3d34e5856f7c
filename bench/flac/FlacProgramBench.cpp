// Program benchmark: `sonvey convert IN.wav OUT.flac` (level 5, the default) against `flac -5` on the same
// 10-minute 44.1 kHz stereo WAV file (an hour more with --long or SONVEY_BENCH_LONG set), each run a fresh process
// pinned by taskset: to one core (the first CPU of this process's affinity mask) for its processor time, to two (the
// first two) for its wall time, as the program's other benchmarks measure; the two programs take turns (which one goes
// first alternates), and each figure is the median of five runs. Prints the times, their ratios (target: at
// most 1.0) and the sizes, and checks that the output is bit-exact: `flac -t` passes on it and its STREAMINFO
// MD5 sum of the samples is the one the flac program's output carries.
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/BenchSupport.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 5;

// The first `count` CPUs of this process's affinity mask as taskset -c takes them ("3", "3,5"); fewer when
// it has fewer.
std::string FirstCpus(int count) {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    std::string list;
    if (sched_getaffinity(0, sizeof mask, &mask) == 0)
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
            if (CPU_ISSET(cpu, &mask)) {
                if (!list.empty()) list += ',';
                list += std::to_string(cpu);
                ++taken;
            }
    return list.empty() ? "0" : list;
}

// What a command printed on its standard output.
std::string Output(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        pclose(pipe);
    }
    return out;
}

// The MD5 sum of the samples a FLAC file's STREAMINFO block carries.
std::string Md5Of(const std::string& path) {
    std::string sum = Output("metaflac --show-md5sum '" + path + "'");
    while (!sum.empty() && (sum.back() == '\n' || sum.back() == ' ')) sum.pop_back();
    return sum;
}

struct Cpus {
    std::string one, two;
};

// One length: the input made, five turns of the two programs, the table row and the checks. False when the
// output is not bit-exact.
bool Measure(const std::string& dir, int seconds, const Cpus& cpus) {
    const std::string in = dir + "/in.wav", ours = dir + "/ours.flac", peer = dir + "/peer.flac";
    // A tone in one channel and pink noise in the other: the encoder meets both kinds of signal.
    if (!bench::Shell("sox -q -n -r 44100 -b 16 -c 2 '" + in + "' synth " + std::to_string(seconds) +
                      " sine 220 pinknoise gain -8")) {
        std::fprintf(stderr, "flac_program_bench: sox could not make the input\n");
        std::exit(1);
    }
    const auto command = [&](bool sonvey, const std::string& on) {
        if (sonvey) return std::vector<std::string>{"taskset", "-c", on, SONVEY_CLI, "convert", "-q", "-y", in, ours};
        return std::vector<std::string>{"taskset", "-c", on, "flac", "-5", "-s", "-f", "-o", peer, in};
    };
    std::vector<double> cpu[2], wall[2];  // [0] ours, [1] flac's
    for (int run = 0; run < kRuns; ++run) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool sonvey = (turn == 0) == (run % 2 == 0);
            const std::string& out = sonvey ? ours : peer;
            fs::remove(out);
            cpu[sonvey ? 0 : 1].push_back(bench::RunProcess("flac_program_bench", command(sonvey, cpus.one), true).cpu);
            fs::remove(out);
            wall[sonvey ? 0 : 1].push_back(
                bench::RunProcess("flac_program_bench", command(sonvey, cpus.two), true).wall);
        }
    }
    const double c0 = bench::Median(cpu[0]) * 1e3, c1 = bench::Median(cpu[1]) * 1e3;
    const double w0 = bench::Median(wall[0]) * 1e3, w1 = bench::Median(wall[1]) * 1e3;
    const bool tested = bench::Shell("flac -s -t '" + ours + "'");
    const std::string md5 = Md5Of(ours);
    const bool exact = tested && !md5.empty() && md5 == Md5Of(peer);
    std::printf("  %5d min | %8.1f %8.1f %5.3f | %8.1f %8.1f %5.3f | %10llu %10llu | %s\n", seconds / 60, c0, c1,
                c0 / c1, w0, w1, w0 / w1, static_cast<unsigned long long>(fs::file_size(ours)),
                static_cast<unsigned long long>(fs::file_size(peer)),
                exact ? "yes" : (tested ? "no (MD5 differs)" : "no (flac -t failed)"));
    std::fflush(stdout);
    fs::remove(in);
    fs::remove(ours);
    fs::remove(peer);
    return exact;
}

}  // namespace

int main(int argc, char** argv) {
    const bool longRuns = (argc > 1 && std::string(argv[1]) == "--long") || std::getenv("SONVEY_BENCH_LONG");
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/sonvey-flac-bench-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("flac_program_bench: mkdtemp");
        return 1;
    }
    const Cpus cpus{FirstCpus(1), FirstCpus(2)};
    std::printf("sonvey convert to FLAC (level 5) against flac -5, 44.1 kHz stereo 16-bit, median of %d\n", kRuns);
    std::printf("  %9s | %-24s | %-24s | %-21s | %s\n", "", ("cpu ms (-c " + cpus.one + "): ours flac").c_str(),
                ("wall ms (-c " + cpus.two + "): ours flac").c_str(), "bytes: ours, flac", "bit-exact");
    bool exact = Measure(pattern, 600, cpus);
    if (longRuns) exact = Measure(pattern, 3600, cpus) && exact;
    fs::remove_all(pattern);
    return exact ? 0 : 1;
}
