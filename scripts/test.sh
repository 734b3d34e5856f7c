#!/usr/bin/env bash
# Installs what the build needs, then builds and runs every test four ways: under ThreadSanitizer (the
# threaded tests), under AddressSanitizer with UndefinedBehaviorSanitizer (all tests), built by clang with
# those sanitizers and libFuzzer (all tests, then every fuzz target for 20 seconds), and as a plain optimised
# build (all tests, the install check and the benchmarks' build).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"
bash "$root/scripts/setup.sh"

# The ThreadSanitizer build runs the test programs labelled `threads` (see cmake/SonveyTests.cmake).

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
    ctest --test-dir "$dir" -j"$jobs" --output-on-failure --timeout 600 "${ctest_args[@]}"
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp"

run tsan -L threads -- -DSONVEY_TSAN=ON -DSONVEY_BENCH=OFF
run sanitize -- -DSONVEY_SANITIZE=ON -DSONVEY_BENCH=OFF
# clang with Address+UB sanitizers and libFuzzer's coverage: every test once more, then a short fuzzing pass.
run clang-fuzz -- -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DSONVEY_FUZZ=ON -DSONVEY_BENCH=OFF
echo "== clang-fuzz fuzzing"
bash "$root/scripts/fuzz.sh" 20 --no-build --build-dir "$root/build/ci-clang-fuzz"
run release -- -DSONVEY_BENCH=ON
