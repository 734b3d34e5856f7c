// The most worker threads a pool of the library starts. Fuzzing builds (SONVEY_ONE_WORKER) run every pool
// with one: a fuzzer runs one input at a time on one core, where threads spread over the cores only add
// their wake-ups, spins and coverage callbacks to each input. The results never depend on the count.
#pragma once

#include <algorithm>

#ifndef SONVEY_ONE_WORKER
#define SONVEY_ONE_WORKER 0
#endif

// `wanted` (at least 1), or 1 in fuzzing builds.
inline unsigned CapWorkerThreads(unsigned wanted) { return SONVEY_ONE_WORKER ? 1u : std::max(1u, wanted); }
