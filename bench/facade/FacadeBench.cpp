// Start benchmark: a host that starts, opens and describes one WAV file through the facade and exits,
// against a C++ host that opens and closes the same file with libsndfile alone (and, for the record, the same
// program loading nothing but libsndfile and the C library). Each run is a fresh process; the hosts take
// turns, each round in another order (41 runs each, after one round as the cache's warm-up), and the medians
// of wall and processor time (user + system, from wait4) are compared. The shared objects each host loads
// are counted as well. Target: the facade host within 1.05 times the libsndfile C++ host.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/BenchSupport.h"

namespace {

namespace fs = std::filesystem;
constexpr int kRuns = 41;
constexpr double kTarget = 1.05;

struct Times {
    std::vector<double> wall, cpu;  // milliseconds
};

// Runs `program path` once; adds its wall and processor times.
void RunOnce(const char* program, const std::string& path, Times& times) {
    const bench::ProcessCost cost = bench::RunProcess("facade_bench", {program, path}, false);
    times.wall.push_back(1e3 * cost.wall);
    times.cpu.push_back(1e3 * cost.cpu);
}

using bench::Median;

// The count of shared objects the host loads, the last line of its "--objects" output; -1 if it failed.
int LoadedObjects(const char* program, const std::string& path) {
    const std::string command = std::string(program) + " --objects '" + path + "'";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    char line[4096];
    int count = -1;
    while (std::fgets(line, sizeof line, pipe)) count = std::atoi(line);
    return ::pclose(pipe) == 0 ? count : -1;
}

}  // namespace

int main() {
    const fs::path folder = fs::temp_directory_path() / ("sonvey-facade-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string wav = (folder / "one-second.wav").string();
    if (!bench::WriteSweepWave(wav, 1)) {
        std::fprintf(stderr, "facade_bench: could not write %s\n", wav.c_str());
        return 1;
    }
    struct Host {
        const char* name;
        const char* program;
        Times times;
        int objects = -1;
    };
    Host hosts[] = {{"facade", SONVEY_DESCRIBE_HOST, {}},
                    {"libsndfile, C++", SONVEY_SNDFILE_HOST, {}},
                    {"libsndfile, C only", SONVEY_SNDFILE_C_HOST, {}}};
    constexpr int kHosts = sizeof hosts / sizeof hosts[0];
    for (int round = 0; round <= kRuns; ++round)
        for (int i = 0; i < kHosts; ++i)
            RunOnce(hosts[(round + i) % kHosts].program, wav, hosts[(round + i) % kHosts].times);
    for (Host& host : hosts) {
        host.times.wall.erase(host.times.wall.begin());
        host.times.cpu.erase(host.times.cpu.begin());
        host.objects = LoadedObjects(host.program, wav);
    }
    fs::remove_all(folder);

    std::printf("start and describe one WAV file, median of %d fresh processes each\n", kRuns);
    std::printf("  %-20s %8s %8s %8s\n", "host", "wall ms", "cpu ms", "objects");
    for (const Host& host : hosts)
        std::printf("  %-20s %8.2f %8.2f %8d\n", host.name, Median(host.times.wall), Median(host.times.cpu),
                    host.objects);
    for (int peer = 1; peer < kHosts; ++peer) {
        const double wallRatio = Median(hosts[0].times.wall) / Median(hosts[peer].times.wall);
        const double cpuRatio = Median(hosts[0].times.cpu) / Median(hosts[peer].times.cpu);
        std::printf("  ratio to %s: wall %.3f, cpu %.3f", hosts[peer].name, wallRatio, cpuRatio);
        if (peer == 1) std::printf(" (target %.2f) %s", kTarget, wallRatio <= kTarget ? "met" : "NOT met");
        std::printf("\n");
    }
    return 0;
}
