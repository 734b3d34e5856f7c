#!/usr/bin/env bash
# Installs what the build needs, builds the benchmarks optimised and runs each; every benchmark prints its
# ratio against the peer it measures in the same run.
#   bash scripts/bench.sh [--long] [NAME...]
# --long adds the 60- and 180-minute inputs to the benchmarks that take lengths (about 6 GB of disk in
# TMPDIR at the peak, and some minutes); NAME picks benchmarks by name (wav, mp3, resampler, facade, ...).
# The converter's benchmarks run once per kernel set the processor runs; resampler_program measures the
# program installed from this build (in build/bench/install) in fresh processes. SONVEY_BUILD_JOBS caps the
# build's parallel jobs (all processors by default).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
names=()
for arg in "$@"; do
    case "$arg" in
        --long) export SONVEY_BENCH_LONG=1 ;;
        -h|--help) sed -n 2,9p "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
        -*) echo "bench.sh: unknown option '$arg' (try --help)" >&2; exit 2 ;;
        *) names+=("$arg") ;;
    esac
done
bash "$root/scripts/setup.sh"
build="$root/build/bench"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSONVEY_TESTS=OFF -DSONVEY_BENCH=ON >/dev/null
cmake --build "$build" -j"${SONVEY_BUILD_JOBS:-$(nproc)}" >/dev/null
cmake --install "$build" --prefix "$build/install" >/dev/null
# The kernel sets this processor runs, as SONVEY_KERNELS names them.
kernel_sets=(generic)
if grep -qw avx2 /proc/cpuinfo && grep -qw fma /proc/cpuinfo; then kernel_sets+=(avx2 avx2-wide); fi
if grep -qw avx512f /proc/cpuinfo; then kernel_sets+=(avx512); fi
for name in "${names[@]}"; do
    [[ -x "$build/bin/${name}_bench" ]] || { echo "bench.sh: no benchmark named '$name'" >&2; exit 2; }
done
for bench in "$build"/bin/*_bench; do
    name="$(basename "$bench" _bench)"
    if ((${#names[@]})) && [[ ! " ${names[*]} " == *" $name "* ]]; then continue; fi
    case "$name" in
        resampler)
            for set in "${kernel_sets[@]}"; do
                echo "== $(basename "$bench") kernels=$set"
                "$bench" "kernels=$set"
            done ;;
        resampler_program)
            for set in "${kernel_sets[@]}"; do
                echo "== $(basename "$bench") SONVEY_KERNELS=$set (load: $(uptime | sed 's/.*load/load/'))"
                SONVEY_KERNELS="$set" "$bench" ${SONVEY_BENCH_LONG:+--long} "$build/install/bin/sonvey" "$build/bin/soxr_vhq"
            done ;;
        qcelp)
            echo "== $(basename "$bench")"
            "$bench" "$build/install/bin/sonvey" "$build/bin/amrnb_roundtrip" ;;
        *)
            echo "== $(basename "$bench")"
            "$bench" ;;
    esac
done
