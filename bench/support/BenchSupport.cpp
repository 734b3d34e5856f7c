#include "support/BenchSupport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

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

}  // namespace bench
