// The converter measured through the program, as a user runs it: `sonvey resample` of the installed
// program against `sox rate -v` and libsoxr VHQ (soxr_vhq, a bare program beside this one that streams
// int16 in blocks of 16384 frames, on one thread or on its own threads), each run in a fresh process, so
// that what a process pays once (mapping and clearing its buffers, loading the libraries) is in every
// figure.
//   resampler_program_bench [--long] SONVEY SOXR_VHQ
// For 16-bit stereo 44100 <-> 48000, 44100 <-> 96000, 8000 -> 44100, 11025 -> 96000 and 22050 -> 192000 Hz
// on 10-second and 60-second inputs (and 10-minute ones with --long): on one core (the first CPU of this
// process's affinity mask, as taskset -c N pins a program) the processor time of each, with libsoxr on one
// thread; on two cores (the first two of the mask) and on all of the mask's cores the wall time, with
// libsoxr on as many threads of its own; and the peak resident size of ours on one core, which stays flat
// in the input's length. The median of 5 runs, the programs taking turns so that a change of load on a
// shared machine meets all of them. The kernel set is the program's automatic choice, or what
// SONVEY_KERNELS names.
#include <fcntl.h>
#include <sched.h>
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

namespace {

constexpr int kRuns = 5;

struct Sample {
    double wall = 0, cpu = 0, peakMb = 0;
};

// The CPUs of this process's affinity mask.
int MaskCpus() {
    cpu_set_t all;
    CPU_ZERO(&all);
    sched_getaffinity(0, sizeof all, &all);
    return CPU_COUNT(&all);
}

// The first `count` CPUs of this process's affinity mask; fewer when it has fewer.
cpu_set_t FirstCpus(int count) {
    cpu_set_t all, some;
    CPU_ZERO(&all);
    CPU_ZERO(&some);
    sched_getaffinity(0, sizeof all, &all);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
        if (!CPU_ISSET(cpu, &all)) continue;
        CPU_SET(cpu, &some);
        ++taken;
    }
    return some;
}

// Runs the program on the CPUs given, its output and messages discarded; its wall time and its own
// processor time (user and system, from its resource usage). Ends the benchmark when it fails.
Sample Run(const std::vector<std::string>& args, const cpu_set_t& cpus) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::fflush(stdout);  // or the child would write this process's pending output again
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        sched_setaffinity(0, sizeof cpus, &cpus);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "resampler_program_bench: %s failed\n", args[0].c_str());
        std::exit(1);
    }
    Sample s;
    s.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * t.tv_usec; };
    s.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    s.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return s;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string Which(const char* name) {
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
        const std::string path = std::string(dir) + "/" + name;
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return {};
}

// 16-bit stereo music-like input made by sox: two tones and a little noise, a different mix per channel.
void MakeInput(const std::string& sox, const std::string& path, int rate, int seconds) {
    const std::string command = sox + " -q -n -r " + std::to_string(rate) + " -b 16 -c 2 '" + path + "' synth " +
                                std::to_string(seconds) +
                                " sine 220 sine 1760 remix 1,2 1v0.6,2v0.4 gain -6 dither -s 2>/dev/null";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "resampler_program_bench: sox could not make the input\n");
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    bool longRuns = false;
    if (!args.empty() && args[0] == "--long") {
        longRuns = true;
        args.erase(args.begin());
    }
    const std::string sox = Which("sox");
    if (args.size() != 2 || sox.empty()) {
        std::fprintf(stderr, "usage: resampler_program_bench [--long] SONVEY SOXR_VHQ (sox on the path)\n");
        return 2;
    }
    const std::string sonvey = args[0], soxr = args[1];
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/sonvey-program-bench-XXXXXX";
    if (!::mkdtemp(pattern.data())) return 1;
    const std::string dir = pattern, out = dir + "/out.wav";
    const char* kernels = std::getenv("SONVEY_KERNELS");
    const int all = MaskCpus();
    std::printf(
        "program: %s resample (kernels %s) against libsoxr VHQ and sox rate -v, fresh processes, median of %d; "
        "ratios ours / peer\n",
        sonvey.c_str(), kernels && *kernels ? kernels : "automatic", kRuns);
    std::printf("  %-16s %4s | %-36s | %-36s | %-36s | %s\n", "", "", "one core: cpu ms", "two cores: wall ms",
                (std::to_string(all) + " cores: wall ms").c_str(), "peak");
    std::printf("  %-16s %4s | %7s %14s %13s | %7s %14s %13s | %7s %14s %13s | %5s\n", "pair", "len", "ours", "libsoxr",
                "sox -v", "ours", "libsoxr", "sox -v", "ours", "libsoxr", "sox -v", "MB");
    std::vector<int> lengths = {10, 60};
    if (longRuns) lengths.push_back(600);
    const int counts[3] = {1, 2, all};
    const cpu_set_t masks[3] = {FirstCpus(1), FirstCpus(2), FirstCpus(all)};
    for (const auto& [inRate, outRate] :
         {std::pair{44100, 48000}, std::pair{48000, 44100}, std::pair{44100, 96000}, std::pair{96000, 44100},
          std::pair{8000, 44100}, std::pair{11025, 96000}, std::pair{22050, 192000}}) {
        for (const int seconds : lengths) {
            const std::string in = dir + "/in.wav";
            MakeInput(sox, in, inRate, seconds);
            const std::string rate = std::to_string(outRate);
            // [core count][program] over the runs: processor time on one core, wall time on more.
            std::vector<double> times[3][3];
            std::vector<double> peak;
            for (int run = 0; run < kRuns; ++run) {
                for (int k = 0; k < 3; ++k) {
                    const std::vector<std::vector<std::string>> programs = {
                        {sonvey, "resample", "-q", "-y", in, out, "--rate", rate},
                        {soxr, in, out, rate, std::to_string(counts[k])},
                        {sox, "-q", "-D", in, out, "rate", "-v", rate}};
                    for (std::size_t p = 0; p < programs.size(); ++p) {
                        std::filesystem::remove(out);
                        const Sample sample = Run(programs[p], masks[k]);
                        times[k][p].push_back(k == 0 ? sample.cpu : sample.wall);
                        if (k == 0 && p == 0) peak.push_back(sample.peakMb);
                    }
                }
            }
            const std::string pair = std::to_string(inRate) + " -> " + rate;
            std::printf("  %-16s %3ds", pair.c_str(), seconds);
            for (int k = 0; k < 3; ++k) {
                double m[3];
                for (int p = 0; p < 3; ++p) m[p] = Median(times[k][p]) * 1e3;
                std::printf(" | %7.1f %7.1f (%4.2f) %6.1f (%4.2f)", m[0], m[1], m[0] / m[1], m[2], m[0] / m[2]);
            }
            std::printf(" | %5.0f\n", Median(peak));
            std::fflush(stdout);
            std::filesystem::remove(in);
        }
    }
    std::filesystem::remove_all(dir);
    return 0;
}
