#!/usr/bin/env bash
# Installs what the build needs, builds the benchmarks optimised and runs each; every benchmark prints its
# ratio against the peer it measures in the same run.
#   bash scripts/bench.sh [--long] [NAME...]
# --long adds the 60- and 180-minute inputs to the benchmarks that take lengths (about 6 GB of disk in
# TMPDIR at the peak, and some minutes); NAME picks benchmarks by name (wav, mp3, resampler, facade, ...).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
names=()
for arg in "$@"; do
    case "$arg" in
        --long) export SONVEY_BENCH_LONG=1 ;;
        -h|--help) sed -n 2,6p "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
        -*) echo "bench.sh: unknown option '$arg' (try --help)" >&2; exit 2 ;;
        *) names+=("$arg") ;;
    esac
done
bash "$root/scripts/setup.sh"
build="$root/build/bench"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSONVEY_TESTS=OFF -DSONVEY_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
for name in "${names[@]}"; do
    [[ -x "$build/bin/${name}_bench" ]] || { echo "bench.sh: no benchmark named '$name'" >&2; exit 2; }
done
for bench in "$build"/bin/*_bench; do
    name="$(basename "$bench" _bench)"
    if ((${#names[@]})) && [[ ! " ${names[*]} " == *" $name "* ]]; then continue; fi
    echo "== $(basename "$bench")"
    "$bench"
done
