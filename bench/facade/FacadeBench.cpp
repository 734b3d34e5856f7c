// Start benchmark: a host that starts, opens and describes one WAV file through the facade and exits,
// against a host that opens and closes the same file with libsndfile alone. Each run is a fresh process;
// the two hosts take turns (41 runs each, the first of each left out as the cache's warm-up), and the
// medians of wall and processor time (user + system, from wait4) are compared. The shared objects each
// host loads are counted as well. Target: the facade host within 1.05 times the libsndfile host.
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
constexpr int kRuns = 41;
constexpr double kTarget = 1.05;

struct Times {
    std::vector<double> wall, cpu;  // milliseconds
};

// Runs `program path` once with its output discarded; adds its wall and processor times.
void RunOnce(const char* program, const std::string& path, Times& times) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv{const_cast<char*>(program), const_cast<char*>(path.c_str()), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    if (spawned != 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "facade_bench: %s did not describe %s\n", program, path.c_str());
        std::exit(1);
    }
    const std::chrono::duration<double, std::milli> wall = std::chrono::steady_clock::now() - start;
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    times.wall.push_back(wall.count());
    times.cpu.push_back(ms(usage.ru_utime) + ms(usage.ru_stime));
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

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
    Times facade, sndfile;
    for (int i = 0; i <= kRuns; ++i) {
        Times& first = i % 2 ? facade : sndfile;
        Times& second = i % 2 ? sndfile : facade;
        RunOnce(&first == &facade ? SONVEY_DESCRIBE_HOST : SONVEY_SNDFILE_HOST, wav, first);
        RunOnce(&second == &facade ? SONVEY_DESCRIBE_HOST : SONVEY_SNDFILE_HOST, wav, second);
    }
    for (Times* t : {&facade, &sndfile}) t->wall.erase(t->wall.begin()), t->cpu.erase(t->cpu.begin());
    const int facadeObjects = LoadedObjects(SONVEY_DESCRIBE_HOST, wav);
    const int sndfileObjects = LoadedObjects(SONVEY_SNDFILE_HOST, wav);
    fs::remove_all(folder);

    const double wallRatio = Median(facade.wall) / Median(sndfile.wall);
    const double cpuRatio = Median(facade.cpu) / Median(sndfile.cpu);
    std::printf("start and describe one WAV file, median of %d fresh processes each\n", kRuns);
    std::printf("  %-18s %8s %8s %8s\n", "host", "wall ms", "cpu ms", "objects");
    std::printf("  %-18s %8.2f %8.2f %8d\n", "facade", Median(facade.wall), Median(facade.cpu), facadeObjects);
    std::printf("  %-18s %8.2f %8.2f %8d\n", "libsndfile alone", Median(sndfile.wall), Median(sndfile.cpu),
                sndfileObjects);
    std::printf("  ratio: wall %.3f, cpu %.3f (target %.2f) %s\n", wallRatio, cpuRatio, kTarget,
                wallRatio <= kTarget ? "met" : "NOT met");
    return 0;
}
