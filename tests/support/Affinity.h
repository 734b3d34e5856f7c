// Running a piece of a test on a thread that may use only some of the process's CPUs, as a process started
// under taskset would.
#pragma once

#include <gtest/gtest.h>
#include <sched.h>

#include <functional>
#include <thread>

namespace testsupport {

// The CPUs of the process's affinity mask.
inline int MaskCpus() {
    cpu_set_t all;
    CPU_ZERO(&all);
    if (sched_getaffinity(0, sizeof all, &all) != 0) return 0;
    return CPU_COUNT(&all);
}

// Runs `run` on a new thread whose mask holds the first `count` CPUs of the process's mask.
inline void OnFirstCpus(int count, const std::function<void()>& run) {
    std::thread([&] {
        cpu_set_t all, some;
        CPU_ZERO(&all);
        CPU_ZERO(&some);
        ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
            if (!CPU_ISSET(cpu, &all)) continue;
            CPU_SET(cpu, &some);
            ++taken;
        }
        ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
        run();
    }).join();
}

}  // namespace testsupport
