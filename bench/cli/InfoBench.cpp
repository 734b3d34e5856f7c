// Program benchmark: `sonvey info FILE` against `soxi FILE` on 1,000 small MP3 files (one second each, made
// by lame, with an ID3v2 tag), one process per file, the two programs taking turns file by file (which one
// goes first alternates), so that both meet the same load of a shared machine. Each of five rounds sums the
// wall times of the processes of each program; the median of the rounds' ratios is the result, with the
// processor times (user and system, of the children) beside it. Target: a ratio of at most 1.0.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/BenchSupport.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 1000;
constexpr int kRounds = 5;

using Cost = bench::ProcessCost;
using bench::Median;

// Runs the program (found on PATH when `search`) on one file; a run that fails ends the benchmark.
Cost RunOnce(const std::string& program, const std::string& file, bool search) {
    if (search) return bench::RunProcess("info_bench", {program, file}, true);
    return bench::RunProcess("info_bench", {program, "info", file}, false);
}

}  // namespace

int main() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/sonvey-info-bench-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("info_bench: mkdtemp");
        return 1;
    }
    const fs::path folder = pattern;
    const std::string tone = (folder / "tone.wav").string();
    // One source tone, then the files eight at a time, each with a title of its own.
    if (!bench::Shell("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 1 sine 440") ||
        !bench::Shell("cd '" + folder.string() + "' && seq 0 " + std::to_string(kFiles - 1) +
                      " | xargs -P 8 -I{} lame --quiet --add-id3v2 --tt 'Tone {}' --ta Sonvey tone.wav tone{}.mp3")) {
        std::fprintf(stderr, "info_bench: cannot make the MP3 files with sox and lame\n");
        fs::remove_all(folder);
        return 1;
    }
    std::vector<std::string> files;
    for (int i = 0; i < kFiles; ++i) files.push_back((folder / ("tone" + std::to_string(i) + ".mp3")).string());

    std::printf("info of %d one-second MP3 files, one process per file, %d rounds\n", kFiles, kRounds);
    std::vector<double> wallRatios, cpuRatios, sonveyWall, soxiWall;
    for (int round = 0; round < kRounds; ++round) {
        Cost sonvey, soxi;
        for (int i = 0; i < kFiles; ++i) {
            const auto add = [](Cost& sum, const Cost& one) {
                sum.wall += one.wall;
                sum.cpu += one.cpu;
            };
            if ((i + round) % 2 == 0) {
                add(sonvey, RunOnce(SONVEY_CLI, files[i], false));
                add(soxi, RunOnce("soxi", files[i], true));
            } else {
                add(soxi, RunOnce("soxi", files[i], true));
                add(sonvey, RunOnce(SONVEY_CLI, files[i], false));
            }
        }
        wallRatios.push_back(sonvey.wall / soxi.wall);
        cpuRatios.push_back(sonvey.cpu / soxi.cpu);
        sonveyWall.push_back(sonvey.wall);
        soxiWall.push_back(soxi.wall);
        std::printf("  round %d: sonvey %.2f s (cpu %.2f s), soxi %.2f s (cpu %.2f s): ratio %.3f\n", round + 1,
                    sonvey.wall, sonvey.cpu, soxi.wall, soxi.cpu, wallRatios.back());
    }
    std::printf("per file: sonvey info %.2f ms, soxi %.2f ms (medians of the rounds)\n",
                1e3 * Median(sonveyWall) / kFiles, 1e3 * Median(soxiWall) / kFiles);
    std::printf("ratio sonvey/soxi: %.3f wall, %.3f processor time (medians; target at most 1.0)\n", Median(wallRatios),
                Median(cpuRatios));
    fs::remove_all(folder);
    return 0;
}
