// Program benchmark: a manifest of 1,000 jobs (one-second WAV tones to MP3) run by four shard workers
// (`--shard K/4`, one conversion at a time each) against one worker with `-j 4`, on the same four processors
// of the affinity mask (taskset), both writing a results manifest (the four workers sharing one). Fresh
// processes every run, the two ways taking turns (which one goes first alternates) over seven rounds; the
// median of the rounds' ratios is the result. Target: four workers at most 1.1 times one worker's wall time.
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/BenchSupport.h"

namespace {

namespace fs = std::filesystem;

constexpr int kJobs = 1000;
constexpr int kWorkers = 4;
constexpr int kRounds = 7;

// The first four processors this process may run on, as taskset takes them ("0,1,2,3"); empty when it may
// run on fewer.
std::string FourProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return {};
    std::string list;
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < kWorkers; ++cpu)
        if (CPU_ISSET(cpu, &set)) {
            list += (taken++ ? "," : "") + std::to_string(cpu);
        }
    return taken == kWorkers ? list : std::string();
}

// The lines of results manifest `path`.
int CountLines(const fs::path& path) {
    std::ifstream in(path);
    int lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
}

}  // namespace

int main() {
    const std::string cpus = FourProcessors();
    if (cpus.empty()) {
        std::fprintf(stderr, "shard_bench: the process may run on fewer than %d processors\n", kWorkers);
        return 1;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/sonvey-shard-bench-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("shard_bench: mkdtemp");
        return 1;
    }
    const fs::path folder = pattern;
    const fs::path tone = folder / "tone.wav", manifest = folder / "jobs.jsonl";
    if (!bench::Shell("sox -n -r 44100 -c 2 -b 16 '" + tone.string() + "' synth 1 sine 440")) {
        std::fprintf(stderr, "shard_bench: cannot make the tone with sox\n");
        fs::remove_all(folder);
        return 1;
    }
    {
        std::ofstream lines(manifest);
        for (int i = 0; i < kJobs; ++i) {
            const fs::path in = folder / ("tone" + std::to_string(i) + ".wav");
            fs::copy_file(tone, in);
            lines << "{\"in\": \"" << in.string() << "\", \"out\": \"" << i << ".mp3\"}\n";
        }
    }

    // One way of running the manifest into a fresh output folder; the results manifest must have a line
    // per job.
    const auto run = [&](bool sharded) {
        const fs::path out = folder / "out", results = folder / "results.jsonl";
        fs::remove_all(out);
        fs::remove(results);
        fs::create_directories(out);
        std::vector<std::vector<std::string>> commands;
        const std::vector<std::string> common = {
            "taskset",         "-c", cpus,         SONVEY_CLI,  "convert",       "-q", "-t", "mp3", "--manifest",
            manifest.string(), "-d", out.string(), "--results", results.string()};
        for (int k = 0; k < (sharded ? kWorkers : 1); ++k) {
            commands.push_back(common);
            if (sharded) {
                commands.back().push_back("--shard");
                commands.back().push_back(std::to_string(k) + "/" + std::to_string(kWorkers));
            } else {
                commands.back().push_back("-j");
                commands.back().push_back(std::to_string(kWorkers));
            }
        }
        const bench::ProcessCost cost = bench::RunProcesses("shard_bench", commands, true);
        if (CountLines(results) != kJobs) {
            std::fprintf(stderr, "shard_bench: the results manifest has %d lines, not %d\n", CountLines(results),
                         kJobs);
            std::exit(1);
        }
        return cost;
    };

    std::printf("%d one-second WAV files to MP3 from one manifest, on processors %s, %d rounds\n", kJobs, cpus.c_str(),
                kRounds);
    std::vector<double> ratios, cpuRatios, shardedWall, oneWall;
    for (int round = 0; round < kRounds; ++round) {
        bench::ProcessCost sharded, one;
        if (round % 2 == 0) {
            one = run(false);
            sharded = run(true);
        } else {
            sharded = run(true);
            one = run(false);
        }
        ratios.push_back(sharded.wall / one.wall);
        cpuRatios.push_back(sharded.cpu / one.cpu);
        shardedWall.push_back(sharded.wall);
        oneWall.push_back(one.wall);
        std::printf(
            "  round %d: %d workers --shard K/%d %.2f s (cpu %.2f s), one worker -j %d %.2f s (cpu %.2f s): "
            "ratio %.3f\n",
            round + 1, kWorkers, kWorkers, sharded.wall, sharded.cpu, kWorkers, one.wall, one.cpu, ratios.back());
    }
    std::printf("per job: %d shard workers %.2f ms, one worker -j %d %.2f ms (medians of the rounds)\n", kWorkers,
                1e3 * bench::Median(shardedWall) / kJobs, kWorkers, 1e3 * bench::Median(oneWall) / kJobs);
    std::printf(
        "ratio %d shard workers / one worker -j %d: %.3f wall, %.3f processor time (medians; target at "
        "most 1.1)\n",
        kWorkers, kWorkers, bench::Median(ratios), bench::Median(cpuRatios));
    fs::remove_all(folder);
    return 0;
}
