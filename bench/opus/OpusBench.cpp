// The Opus encoder as a user meets it: `sonvey convert IN.wav OUT.opus --bitrate 128` of the built program
// against `ffmpeg -c:a libopus -b:a 128k` (whose VBR is unconstrained, so that a tonal input may take far more
// than 128 kbit/s) and against the same with `-vbr constrained`, libopus's own default that the library keeps;
// each run a fresh process pinned with taskset to the first CPU of this process's affinity mask, the three
// taking turns so that a change of load on a shared machine meets all; the median of 5 runs of each,
// processor time and wall time, and the bit rate each wrote. 16-bit stereo inputs of 10 and 60
// seconds at 48 kHz (encoded as they are) and at 44.1 kHz (which each converts to 48 kHz first: ours with the
// library's converter, ffmpeg with libswresample).
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/BenchSupport.h"

namespace {

constexpr int kRuns = 5;

int FirstCpu() {
    cpu_set_t all;
    CPU_ZERO(&all);
    sched_getaffinity(0, sizeof all, &all);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) return cpu;
    return 0;
}

// A music-like input made by sox: two tones and a little noise, a different mix per channel.
void MakeInput(const std::string& path, int rate, int seconds) {
    if (!bench::Shell("sox -q -n -r " + std::to_string(rate) + " -b 16 -c 2 '" + path + "' synth " +
                      std::to_string(seconds) +
                      " sine 220 sine 1760 remix 1,2 1v0.6,2v0.4 gain -6 dither -s && test -s '" + path + "'")) {
        std::fprintf(stderr, "opus_bench: sox could not make the input\n");
        std::exit(1);
    }
}

}  // namespace

int main() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/sonvey-opus-bench-XXXXXX";
    if (!::mkdtemp(pattern.data())) return 1;
    const std::string dir = pattern, in = dir + "/in.wav";
    const std::string outs[] = {dir + "/ours.opus", dir + "/ffmpeg.opus", dir + "/constrained.opus"};
    const std::string cpu = std::to_string(FirstCpu());
    std::printf(
        "opus: %s convert --bitrate 128 against ffmpeg -c:a libopus -b:a 128k, plain and with -vbr "
        "constrained; taskset -c %s, fresh processes, median of %d\n",
        SONVEY_CLI, cpu.c_str(), kRuns);
    std::printf("  %-14s %6s | %-36s | %-36s | %s\n", "input", "length", "cpu ms: ours, ffmpeg, constrained",
                "wall ms: ours, ffmpeg, constrained", "kbit/s written");
    for (const int rate : {48000, 44100}) {
        for (const int seconds : {10, 60}) {
            MakeInput(in, rate, seconds);
            const std::vector<std::vector<std::string>> programs = {
                {"taskset", "-c", cpu, SONVEY_CLI, "convert", "-q", "-y", in, outs[0], "--bitrate", "128"},
                {"taskset", "-c", cpu, "ffmpeg", "-nostdin", "-v", "error", "-y", "-i", in, "-c:a", "libopus", "-b:a",
                 "128k", outs[1]},
                {"taskset", "-c", cpu, "ffmpeg", "-nostdin", "-v", "error", "-y", "-i", in, "-c:a", "libopus", "-b:a",
                 "128k", "-vbr", "constrained", outs[2]}};
            std::vector<double> cpuTimes[3], wallTimes[3];
            for (int run = 0; run < kRuns; ++run)
                for (int p = 0; p < 3; ++p) {
                    const bench::ProcessCost cost = bench::RunProcess("opus_bench", programs[p], true);
                    cpuTimes[p].push_back(cost.cpu * 1e3);
                    wallTimes[p].push_back(cost.wall * 1e3);
                }
            double c[3], w[3], kbps[3];
            for (int p = 0; p < 3; ++p) {
                c[p] = bench::Median(cpuTimes[p]);
                w[p] = bench::Median(wallTimes[p]);
                kbps[p] = static_cast<double>(std::filesystem::file_size(outs[p])) * 8 / seconds / 1000;
            }
            const std::string input = "stereo " + std::to_string(rate) + " Hz";
            std::printf(
                "  %-14s %5ds | %7.1f %7.1f (%4.2f) %7.1f (%4.2f) | %7.1f %7.1f (%4.2f) %7.1f (%4.2f) | "
                "%4.0f %4.0f %4.0f\n",
                input.c_str(), seconds, c[0], c[1], c[0] / c[1], c[2], c[0] / c[2], w[0], w[1], w[0] / w[1], w[2],
                w[0] / w[2], kbps[0], kbps[1], kbps[2]);
            std::fflush(stdout);
        }
    }
    std::filesystem::remove_all(dir);
    return 0;
}
