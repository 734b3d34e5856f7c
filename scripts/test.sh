#!/usr/bin/env bash
# Installs what the build needs, checks the layout of every C++ file, then builds and runs every test four ways: under ThreadSanitizer (the
# threaded tests), under AddressSanitizer with UndefinedBehaviorSanitizer and the failure trace (all tests), built by clang with
# those sanitizers and libFuzzer (all tests, then every fuzz target for 20 seconds), and as a plain optimised
# build (all tests, the install check and the benchmarks' build).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"
bash "$root/scripts/setup.sh"

# Every C++ file as .clang-format lays it out (bash scripts/format.sh fixes what this lists).
bash "$root/scripts/format.sh" --check

# The ThreadSanitizer build runs the test programs labelled `threads` (see cmake/SonveyTests.cmake). The tests
# labelled `large` (WAV files past 4 GiB, minutes of disk work each) run once, in the plain build.

# Each stage prints one line per test program and every failed test in full (scripts/ctest-summary.py);
# CTest's own log is kept in the build folder (ctest.log). The last line counts every stage.
passed_total=0
failed_total=0
failed_stages=()

run() {  # run NAME CTEST-ARGS... -- CMAKE-ARGS...
    local name="$1"; shift
    local ctest_args=()
    while [[ "$1" != "--" ]]; do ctest_args+=("$1"); shift; done
    shift
    local dir="$root/build/ci-$name"
    echo "== $name build"
    cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$dir" -j"$jobs" >/dev/null
    echo "== $name tests"
    rm -f "$dir/junit.xml"
    local status=0
    ctest --test-dir "$dir" -j"$jobs" --timeout 600 --output-junit "$dir/junit.xml" "${ctest_args[@]}" \
        >"$dir/ctest.log" 2>&1 || status=$?
    ctest --test-dir "$dir" --show-only=json-v1 "${ctest_args[@]}" >"$dir/tests.json"
    if [[ ! -s "$dir/junit.xml" ]]; then
        tail -n 40 "$dir/ctest.log"
        echo "$name: ctest wrote no report (exit $status)"
        failed_stages+=("$name"); return
    fi
    local summary
    summary="$(python3 "$root/scripts/ctest-summary.py" "$name" "$dir/junit.xml" "$dir/tests.json")" || status=1
    echo "$summary"
    local counts; counts="$(tail -n 1 <<<"$summary")"
    [[ "$counts" =~ ([0-9]+)\ passed,\ ([0-9]+)\ failed ]] || { failed_stages+=("$name"); return; }
    passed_total=$(( passed_total + BASH_REMATCH[1] ))
    failed_total=$(( failed_total + BASH_REMATCH[2] ))
    # A stage whose CTest failed without a failed test (a program that did not start, a discovery error).
    if (( status != 0 )) && (( BASH_REMATCH[2] == 0 )); then
        grep -E 'Failed|Error|Not Run' "$dir/ctest.log" | head -n 20
        failed_stages+=("$name")
    elif (( status != 0 )); then
        failed_stages+=("$name")
    fi
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp"

run tsan -L threads -LE large -- -DSONVEY_TSAN=ON -DSONVEY_BENCH=OFF
run sanitize -LE large -- -DSONVEY_SANITIZE=ON -DSONVEY_TRACE=ON -DSONVEY_BENCH=OFF
# clang with Address+UB sanitizers and libFuzzer's coverage: every test once more, then a short fuzzing pass.
run clang-fuzz -LE large -- -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DSONVEY_FUZZ=ON -DSONVEY_BENCH=OFF
echo "== clang-fuzz fuzzing"
bash "$root/scripts/fuzz.sh" 20 --no-build --build-dir "$root/build/ci-clang-fuzz"
run release -- -DSONVEY_BENCH=ON

if (( ${#failed_stages[@]} > 0 )); then echo "failed stages: ${failed_stages[*]}"; fi
echo "total: $passed_total passed, $failed_total failed"
(( ${#failed_stages[@]} == 0 && failed_total == 0 ))
