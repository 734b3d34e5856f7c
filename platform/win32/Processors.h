// How many processors this process may run on at once: the CPUs of its affinity mask (what taskset and
// cpusets leave it), lowered to the CPU time its control group's quota allows (a container given 1.5 CPUs
// counts 2). std::thread::hardware_concurrency counts every CPU of the machine instead, so that threads
// sized by it share a CPU and wait on each other.
#pragma once

#include <string>

namespace win32 {

// At least 1. Read afresh on every call: the mask can change while the process runs.
unsigned ProcessorsAvailable();

// The processors the CPU quota of a control group allows, rounded up; 0 when no quota applies.
// `cgroupRoot` is where the control groups are mounted (/sys/fs/cgroup) and `membership` the text of
// /proc/self/cgroup. Version 2 groups are read from the process's own group up to the root, which each
// may bound (cpu.max); version 1 groups from the cpu controller's folder (cpu.cfs_quota_us and
// cpu.cfs_period_us), at the process's own path and at the mount's root (a container sees its own group
// there).
unsigned QuotaProcessors(const std::string& cgroupRoot, const std::string& membership);

}  // namespace win32
