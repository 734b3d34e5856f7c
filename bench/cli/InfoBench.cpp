// Program benchmark: `sonvey info FILE` against `soxi FILE` on 1,000 small MP3 files (one second each, made
// by lame, with an ID3v2 tag), one process per file, the two programs taking turns file by file (which one
// goes first alternates), so that both meet the same load of a shared machine. Each of five rounds sums the
// wall times of the processes of each program; the median of the rounds' ratios is the result, with the
// processor times (user and system, of the children) beside it. Target: a ratio of at most 1.0.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/BenchSupport.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 1000;
constexpr int kRounds = 5;

struct Cost {
    double wall = 0, cpu = 0;  // seconds
};

// Runs the program (found on PATH when `search`) with its output discarded, waits for it and gives what it
// cost; a run that fails ends the benchmark.
Cost RunOnce(const std::string& program, const std::string& file, bool search) {
    std::vector<std::string> words = {program, "info", file};
    if (search) words = {program, file};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int spawned = search ? posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ)
                               : posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = -1;
    rusage usage{};
    if (spawned != 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "info_bench: %s on %s failed\n", program.c_str(), file.c_str());
        std::exit(1);
    }
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    return {wall.count(),
            usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + 1e-6 * (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec)};
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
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
