#include "support/BenchSupport.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

double BestSeconds(const char* who, const std::function<bool()>& run, int repeats) {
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

long PeakKilobytesOfSelf(const std::vector<std::string>& args) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(self.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        execv(self.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss;
}

void WriteWaveHeader(std::ostream& out, int rate, int channels, std::uint32_t frames) {
    const std::uint32_t block = static_cast<std::uint32_t>(channels) * 2;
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
        phase += 2 * M_PI * (200.0 + 800.0 * f / frames) / kRate;
        const auto s = static_cast<std::int16_t>(12000 * std::sin(phase));
        block.push_back(s);
        block.push_back(static_cast<std::int16_t>(-s));
        if (block.size() >= 1 << 16 || f + 1 == frames) {
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 2));
            block.clear();
        }
    }
    return static_cast<bool>(out);
}

}  // namespace bench
