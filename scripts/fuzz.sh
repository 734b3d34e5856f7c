#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer and runs each for SECONDS (default 180) on the machine's
# cores (or N of them: the build too), as many targets at once as there are cores. The corpus of each target is kept between runs (build/fuzz/corpus/TARGET);
# seeds are made anew by fuzz-seeds.sh. A finding (crash, sanitizer report, leak, time-out) makes the script
# exit 1 and leaves a minimised reproducer in fuzz/reproducers/TARGET/, which the replay tests then run in
# every build: fix the cause and commit the reproducer with the fix.
#
# Usage: fuzz.sh [SECONDS] [--build-dir DIR] [--no-build] [--cores N]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds=180
build="$root/build/fuzz"
do_build=1
cores="$(nproc)"
while [[ $# -gt 0 ]]; do
    case "$1" in
        --build-dir) build="$2"; shift 2 ;;
        --build-dir=*) build="${1#*=}"; shift ;;
        --no-build) do_build=0; shift ;;
        --cores) cores="$2"; shift 2 ;;
        --cores=*) cores="${1#*=}"; shift ;;
        [0-9]*) seconds="$1"; shift ;;
        *) echo "fuzz.sh: unknown argument '$1' (usage: fuzz.sh [SECONDS] [--build-dir DIR] [--no-build] [--cores N])" >&2; exit 2 ;;
    esac
done
build="$(realpath -m "$build")"

if [[ $do_build -eq 1 ]]; then
    bash "$root/scripts/setup.sh"
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 \
        -DCMAKE_CXX_COMPILER=clang++-14 -DSONVEY_FUZZ=ON -DSONVEY_BENCH=OFF >/dev/null
    mapfile -t entries < "$build/fuzzers.txt"
    cmake --build "$build" -j"$cores" --target "${entries[@]%%:*}" >/dev/null
fi
mapfile -t entries < "$build/fuzzers.txt"
targets=("${entries[@]%%:*}")
kinds=("${entries[@]##*:}")
[[ ${#targets[@]} -gt 0 ]] || { echo "fuzz.sh: no fuzz targets in $build" >&2; exit 1; }

seeds="$build/seeds"
rm -rf "$seeds"
bash "$root/scripts/fuzz-seeds.sh" "$seeds"

# Each target gets an equal share of the cores, at least one worker; when there are more targets than cores,
# only as many run at once as there are cores and the rest wait for a free one.
workers=$(( cores / ${#targets[@]} ))
(( workers >= 1 )) || workers=1
slots=$(( ${#targets[@]} < cores ? ${#targets[@]} : cores ))
(( slots >= 1 )) || slots=1
waves=$(( (${#targets[@]} + slots - 1) / slots ))
echo "fuzz.sh: ${#targets[@]} targets, $slots at a time with $workers worker(s) each, $seconds s each" \
    "(about $(( waves * seconds )) s)"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Leaks of the libraries the project calls, each explained in the file.
export LSAN_OPTIONS="suppressions=$root/fuzz/lsan.supp"
# The scratch folders (and libFuzzer's own temporary files) on a memory file system when there is one: the
# targets create and delete files for every input. All of them go below one folder of this run, which is
# removed when the script ends, also when it is interrupted (with the fuzzers it started: each runs in a
# process group of its own, with the workers libFuzzer starts, so that the whole group can be ended).
set -m
scratch_base=/tmp
[[ -d /dev/shm && -w /dev/shm ]] && scratch_base=/dev/shm
run_scratch="$(mktemp -d "$scratch_base/sonvey-fuzz-run.XXXXXX")"
cleanup() {
    local pid
    for pid in $(jobs -p); do kill -TERM -- "-$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$run_scratch"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
export TMPDIR="$run_scratch"
export LD_LIBRARY_PATH="$build/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"

logs="$build/logs"
mkdir -p "$logs"
running=0
for i in "${!targets[@]}"; do
    t="${targets[$i]}"
    kind="${kinds[$i]}"
    if (( running >= slots )); then
        wait -n || true
        running=$(( running - 1 ))
    fi
    corpus="$build/corpus/$t"
    findings="$build/findings/$t"
    mkdir -p "$corpus" "$findings"
    rm -f "$findings"/* "$logs/$t.status"
    args=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 -max_len=65536 -print_final_stats=1
          -artifact_prefix="$findings/" -fork="$workers")
    [[ -f "$root/fuzz/dict/$kind.dict" ]] && args+=(-dict="$root/fuzz/dict/$kind.dict")
    seed_dirs=()
    [[ -d "$seeds/$kind" ]] && seed_dirs+=("$seeds/$kind")
    [[ -d "$root/fuzz/corpus/$kind" ]] && seed_dirs+=("$root/fuzz/corpus/$kind")
    # The exit status goes to a file: the waits above take the finished runs in any order.
    (cd "$findings" && status=0 && { "$build/bin/$t" "${args[@]}" "$corpus" "${seed_dirs[@]}" >"$logs/$t.log" 2>&1 ||
        status=$?; } && echo "$status" >"$logs/$t.status") &
    running=$(( running + 1 ))
done
wait

failed=0
for i in "${!targets[@]}"; do
    t="${targets[$i]}"
    status="$(cat "$logs/$t.status" 2>/dev/null || echo 1)"
    log="$logs/$t.log"
    # The last status line: "#EXECS ... cov: C ft: F corp: N ... time: Ts ..." (the time in fork mode only)
    line="$(grep -E '^#[0-9]+' "$log" | tail -1 || true)"
    execs="$(sed -nE 's/^#([0-9]+).*/\1/p' <<<"$line")"
    cov="$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<<"$line")"
    corp="$(sed -nE 's/.* corp: ([0-9]+).*/\1/p' <<<"$line")"
    took="$(sed -nE 's/.* time: ([0-9]+)s.*/\1/p' <<<"$line")"
    [[ -n "$took" && "$took" -gt 0 ]] || took="$seconds"
    crashes=( "$build/findings/$t"/crash-* "$build/findings/$t"/leak-* "$build/findings/$t"/timeout-* "$build/findings/$t"/oom-* )
    found=()
    for c in "${crashes[@]}"; do [[ -f "$c" ]] && found+=("$c"); done
    rate="$([[ -n "$execs" ]] && echo $(( execs / took )) || echo '?')"
    printf '%-20s executions %-10s per second %-7s coverage %-6s corpus %-6s %s\n' "$t" "${execs:-?}" "$rate" \
        "${cov:-?}" "${corp:-?}" \
        "$([[ ${#found[@]} -eq 0 && $status -eq 0 ]] && echo ok || echo FOUND)"
    if [[ ${#found[@]} -gt 0 || $status -ne 0 ]]; then
        failed=1
        mkdir -p "$root/fuzz/reproducers/$t"
        for c in "${found[@]}"; do
            name="$(basename "$c")"
            minimised="$root/fuzz/reproducers/$t/$name"
            timeout 180 "$build/bin/$t" -minimize_crash=1 -max_total_time=60 -timeout=20 \
                -exact_artifact_path="$minimised" "$c" >"$logs/$t.minimise.log" 2>&1 || true
            [[ -f "$minimised" ]] || cp "$c" "$minimised"
            echo "  reproducer: $minimised"
        done
        [[ ${#found[@]} -gt 0 ]] || echo "  the fuzzer exited with status $status: see $log"
    fi
done
exit $failed
