/*
 * Answers with the smaller of two counts, the CPUs in the affinity mask and the CPU quota read
 * from the control-group files. The membership text selects which quota files are read, and each
 * reading becomes a whole number of CPUs. Throughout, 0 stands for no bound, so a missing or
 * unreadable file drops out when the bounds are combined. No state is kept between calls.
 */
#include "platform/win32/Processors.h"

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace win32 {

namespace {

std::string ReadSmallFile(const std::string& path) {
    // Streamed to its end instead of sized first, because files under /proc report a size of 0.
    std::ifstream in(path);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// ceil(quota / period), 0 for no quota or values that say nothing.
unsigned Rounded(long long quota, long long period) {
    if (quota <= 0 || period <= 0) return 0;
    // The cap of 1048576 keeps the result within unsigned, however large the quota is against its
    // period.
    return static_cast<unsigned>(std::min<long long>((quota + period - 1) / period, 1 << 20));
}

// cpu.max of version 2: "max 100000" or "150000 100000".
unsigned FromCpuMax(const std::string& text) {
    long long quota = 0, period = 0;
    // "max" is no number, so nothing converts and the answer is 0. "150000 100000" converts both
    // and gives 249999 / 100000 = 2.
    if (std::sscanf(text.c_str(), "%lld %lld", &quota, &period) != 2) return 0;
    return Rounded(quota, period);
}

// Of two bounds (0 for none) the tighter.
unsigned Tighter(unsigned a, unsigned b) { return a == 0 ? b : b == 0 ? a : std::min(a, b); }

unsigned Version2(const std::string& root, std::string path) {
    unsigned bound = 0;
    for (;;) {
        bound = Tighter(bound, FromCpuMax(ReadSmallFile(root + path + "/cpu.max")));
        if (path.empty() || path == "/") break;
        const auto slash = path.find_last_of('/');
        // "/a/b" is followed by "/a" and then by the empty path, which reads the root's own file
        // and ends the loop.
        path = slash == std::string::npos ? std::string() : path.substr(0, slash);
    }
    return bound;
}

unsigned Version1(const std::string& folder) {
    long long quota = 0, period = 0;
    std::istringstream(ReadSmallFile(folder + "/cpu.cfs_quota_us")) >> quota;
    std::istringstream(ReadSmallFile(folder + "/cpu.cfs_period_us")) >> period;
    return Rounded(quota, period);
}

}  // namespace

unsigned QuotaProcessors(const std::string& cgroupRoot, const std::string& membership) {
    unsigned bound = 0;
    std::istringstream lines(membership);
    for (std::string line; std::getline(lines, line);) {
        // "ID:CONTROLLERS:PATH"; version 2 has the ID 0 and no controllers.
        const auto first = line.find(':'), second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        // "4:cpu,cpuacct:/x" gives "cpu,cpuacct" and "/x". Only the first two colons split, so a
        // path may contain more.
        const std::string controllers = line.substr(first + 1, second - first - 1), path = line.substr(second + 1);
        if (controllers.empty()) {
            bound = Tighter(bound, Version2(cgroupRoot, path));
            continue;
        }
        std::istringstream names(controllers);
        for (std::string name; std::getline(names, name, ',');) {
            // Whole names are compared, so "cpuset" or "cpuacct" alone does not count.
            if (name != "cpu") continue;
            const std::string folder = cgroupRoot + "/" + controllers;
            bound = Tighter(bound, Tighter(Version1(folder + path), Version1(folder)));
        }
    }
    return bound;
}

unsigned ProcessorsAvailable() {
    unsigned count = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) count = static_cast<unsigned>(CPU_COUNT(&set));
    // Reached when the mask could not be read. This count may be 0 too, which the final max turns
    // into 1 if there is no quota either.
    if (count == 0) count = std::thread::hardware_concurrency();
    const unsigned quota = QuotaProcessors("/sys/fs/cgroup", ReadSmallFile("/proc/self/cgroup"));
    return std::max(1u, Tighter(count, quota));
}

}  // namespace win32
