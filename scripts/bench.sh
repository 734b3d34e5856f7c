#!/usr/bin/env bash
# Installs what the build needs, builds the benchmarks optimised and runs each; every benchmark prints its
# ratio against the peer it measures in the same run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"
build="$root/build/bench"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSONVEY_TESTS=OFF -DSONVEY_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
for bench in "$build"/bin/*_bench; do
    echo "== $(basename "$bench")"
    "$bench"
done
