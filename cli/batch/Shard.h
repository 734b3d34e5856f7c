// The share of a batch one worker runs: --shard K/N takes the jobs whose index modulo N is K, so that N
// workers given one list and each its own K run every job exactly once. --shard auto reads K and N from the
// batch engine that started the worker: a Slurm job array, a Kubernetes Indexed Job, GNU parallel.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace cli {

struct Shard {
    std::size_t index = 0, count = 1;  // K and N
    bool Takes(std::size_t job) const { return job % count == index; }
    std::string Text() const { return std::to_string(index) + "/" + std::to_string(count); }
};

// The value of an environment variable, null when it is not set (std::getenv, or a table in a test).
using Environment = std::function<const char*(const char* name)>;

// Reads the value of --shard: "K/N" (K from 0 to N-1), "auto" or "auto/N". auto takes, from `environment`:
// - Slurm: K = SLURM_ARRAY_TASK_ID - SLURM_ARRAY_TASK_MIN (over SLURM_ARRAY_TASK_STEP when set), N =
//   SLURM_ARRAY_TASK_COUNT or (SLURM_ARRAY_TASK_MAX - SLURM_ARRAY_TASK_MIN) / STEP + 1;
// - Kubernetes: K = JOB_COMPLETION_INDEX;
// - GNU parallel: K = PARALLEL_SEQ - 1 (its job number counts from 1);
// N, where the engine gives none, from auto/N or SONVEY_SHARD_COUNT. Every count found must agree. Throws
// UsageError naming the variable that is missing, malformed or inconsistent, and when two engines' variables
// are set at once.
Shard ReadShard(const std::string& text, const Environment& environment);

}  // namespace cli
