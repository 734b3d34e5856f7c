/*
 * Measures the time and memory of code and of child processes, and writes WAV input to run them
 * on. Peer programs are spawned together, then reaped one by one with wait4, whose usage figures
 * are combined into one cost. To measure its own program, the code starts its executable again
 * with an environment variable naming a temporary file; a static initializer in that child sees
 * the variable and registers an exit handler, which writes the peak that the parent then reads
 * back. A failed timed run or peer process ends the program, while the other helpers report
 * failure through their return value.
 */
#include "support/BenchSupport.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

extern char** environ;

namespace bench {

double BestSeconds(const char* who, const std::function<bool()>& run, int repeats) {
    // A start value above any real time; it is also what comes back when repeats is 0.
    double best = 1e30;
    for (int i = 0; i < repeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!run()) {
            std::fprintf(stderr, "%s: a run failed\n", who);
            std::exit(1);
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    // Nothing can be escaped inside single quotes, so it's becomes 'it'\''s'. An empty string
    // still gives one word, ''.
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The command's exit status is dropped, so one that starts and then fails gives whatever it had
// printed. Its standard error is not captured.
std::string ShellOutput(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

ProcessCost RunProcess(const char* who, const std::vector<std::string>& words, bool search) {
    return RunProcesses(who, {words}, search);
}

ProcessCost RunProcesses(const char* who, const std::vector<std::vector<std::string>>& commands, bool search) {
    const auto fail = [who](const std::vector<std::string>& words) {
        std::string command;
        for (const std::string& w : words) command += (command.empty() ? "" : " ") + w;
        std::fprintf(stderr, "%s: %s failed\n", who, command.c_str());
        std::exit(1);
    };
    const auto start = std::chrono::steady_clock::now();
    std::vector<pid_t> pids;
    for (const std::vector<std::string>& words : commands) {
        // The spawn calls take pointers to mutable characters, so the words are copied. The copies
        // must stay unchanged and alive until the call returns, as argv points into them.
        std::vector<std::string> copies = words;
        std::vector<char*> argv;
        for (std::string& w : copies) argv.push_back(w.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        const int spawned = search ? posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ)
                                   : posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) fail(words);
        pids.push_back(pid);
    }
    ProcessCost cost;
    // Every process is already running, so waiting in start order does not distort the result: one
    // that ends early is held by the system until its turn. Two that take 3 s and 1 s give a wall
    // time of about 3 s, with their processor times added.
    for (std::size_t i = 0; i < pids.size(); ++i) {
        int status = -1;
        rusage usage{};
        if (wait4(pids[i], &status, 0, &usage) != pids[i] || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            fail(commands[i]);
        cost.cpu +=
            usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + 1e-6 * (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
        // The largest single process counts, not the sum over them all.
        cost.peakKilobytes = std::max(cost.peakKilobytes, static_cast<long>(usage.ru_maxrss));
    }
    cost.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return cost;
}

// Takes a copy, so the caller's order is kept. The values must not be empty, since element 0 would
// then be read; four values give index 2.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

long StatusKilobytes(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    // The field must include its colon: n + 1 then steps past the tab after it, and atol skips the
    // padding and stops before "kB".
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0) return std::atol(line.c_str() + n + 1);
    return -1;
}

namespace {

constexpr char kPeakFileVariable[] = "SONVEY_BENCH_PEAK_FILE";

// In a child started by PeakKilobytesOfSelf: writes the process's peak resident size (kB) to the file the
// parent named. The child reports it itself because the peak the parent learns from wait4 is not the
// child's own: a forked child starts with the parent's resident pages, and an exec does not reset that peak.
void WritePeakOnExit() {
    const long kb = StatusKilobytes("VmHWM:");
    const char* path = std::getenv(kPeakFileVariable);
    // When no peak was found, the file stays as empty as the parent made it, and the parent's
    // fscanf turns that into -1.
    if (std::FILE* f = path && kb > 0 ? std::fopen(path, "w") : nullptr) {
        std::fprintf(f, "%ld\n", kb);
        std::fclose(f);
    }
}

// Runs before main, so a program needs no code of its own to report. The handler runs on a return
// from main or a call to exit, but not after _exit or a fatal signal.
const bool g_reportsPeak = [] {
    if (std::getenv(kPeakFileVariable)) std::atexit(WritePeakOnExit);
    return true;
}();

}  // namespace

long PeakKilobytesOfSelf(const std::vector<std::string>& args) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(self.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::string peakFile = (std::filesystem::temp_directory_path() / "sonvey-bench-peak-XXXXXX").string();
    // Fills in the XXXXXX in place and creates the file, so the name may be used only after this
    // call.
    const int fd = ::mkstemp(peakFile.data());
    if (fd < 0) return -1;
    ::close(fd);
    // The child's environment: this one with the peak file named (built before the fork).
    const std::string variable = std::string(kPeakFileVariable) + "=" + peakFile;
    // An inherited entry of the same name is left out, so that getenv in the child finds only the
    // one added last.
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, kPeakFileVariable, sizeof kPeakFileVariable - 1) != 0) envp.push_back(*e);
    envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        execve(self.c_str(), argv.data(), envp.data());
        // Reached only if execve fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent, and 127 makes the parent return -1.
        _exit(127);
    }
    int status = 0;
    long kb = -1;
    // The test on child comes first because waitpid with -1 would wait for any child.
    if (child >= 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        if (std::FILE* f = std::fopen(peakFile.c_str(), "r")) {
            if (std::fscanf(f, "%ld", &kb) != 1) kb = -1;
            std::fclose(f);
        }
    std::filesystem::remove(peakFile);
    return kb;
}

void WriteWaveHeader(std::ostream& out, int rate, int channels, std::uint32_t frames) {
    const std::uint32_t block = static_cast<std::uint32_t>(channels) * 2;
    // The size plus 36 must fit in 32 bits; at 44.1 kHz stereo, 176400 bytes a second, that allows
    // about 24347 seconds.
    const std::uint32_t bytes = frames * block;
    auto put = [&out](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) out.put(static_cast<char>(v >> (8 * i)));
    };
    out.write("RIFF", 4);
    put(36 + bytes, 4);
    out.write("WAVEfmt ", 8);
    put(16, 4);
    put(1, 2);
    put(static_cast<std::uint32_t>(channels), 2);
    put(static_cast<std::uint32_t>(rate), 4);
    put(static_cast<std::uint32_t>(rate) * block, 4);
    put(block, 2);
    put(16, 2);
    out.write("data", 4);
    put(bytes, 4);
}

bool WriteSweepWave(const std::string& path, int seconds) {
    constexpr int kRate = 44100;
    const std::uint32_t frames = static_cast<std::uint32_t>(seconds) * kRate;
    std::ofstream out(path, std::ios::binary);
    WriteWaveHeader(out, kRate, 2, frames);
    std::vector<std::int16_t> block;
    double phase = 0;
    for (std::uint32_t f = 0; f < frames; ++f) {
        // Adding up the phase keeps the wave continuous while the frequency moves; halfway through
        // it is 200 + 800 * 0.5 = 600 Hz.
        phase += 2 * M_PI * (200.0 + 800.0 * f / frames) / kRate;
        const auto s = static_cast<std::int16_t>(12000 * std::sin(phase));
        block.push_back(s);
        block.push_back(static_cast<std::int16_t>(-s));
        // Flushes every 65536 samples, which is 32768 frames or 128 KiB, and once more at the last
        // frame for the remainder.
        if (block.size() >= 1 << 16 || f + 1 == frames) {
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 2));
            block.clear();
        }
    }
    // A stream's failure state persists, so this one test also covers the open and the earlier
    // writes that failed.
    return static_cast<bool>(out);
}

}  // namespace bench
