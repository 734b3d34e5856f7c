#!/usr/bin/env bash
# check-install.sh BUILD_DIR HOST_SOURCE_DIR README
# Installs the build into a scratch prefix; builds the host program with pkg-config and with CMake's
# find_package; builds the README's library example exactly as it stands with clang 14 at its default
# standard (both ways) and runs it on a WAV file made by ffmpeg, checking its output with ffprobe.
set -euo pipefail
build="$1"
host="$2"
readme="$3"
work="$build/scratch/install-check"
rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
libdir=$(find "$work/prefix" -name sonvey.pc -printf '%h\n' | head -1)
export PKG_CONFIG_PATH="$libdir"

# A host built with pkg-config.
c++ -o "$work/host-pc" "$host/host.cpp" $(pkg-config --cflags --libs sonvey) -Wl,-rpath,"$libdir/.."
"$work/host-pc"

# A host built with CMake's find_package.
cmake -S "$host" -B "$work/host-cmake" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/host-cmake" >/dev/null
"$work/host-cmake/host"

# The README's library example: the first C++ block after its "Using the library" heading.
example="$work/readme-example.cpp"
awk '/^## Using the library/ {section = 1} section && /^```cpp$/ {code = 1; next}
     code && /^```$/ {exit} code {print}' "$readme" >"$example"
grep -q 'int main' "$example" || { echo "no library example found in $readme"; exit 1; }
clang=clang++-14
"$clang" -o "$work/example-pc" "$example" $(pkg-config --cflags --libs sonvey) -Wl,-rpath,"$libdir/.."
cmake -S "$(dirname "${BASH_SOURCE[0]}")/readme" -B "$work/example-cmake" -DCMAKE_CXX_COMPILER="$clang" \
    -DCMAKE_PREFIX_PATH="$work/prefix" -DEXAMPLE_SOURCE="$example" >/dev/null
cmake --build "$work/example-cmake" >/dev/null
for program in "$work/example-pc" "$work/example-cmake/example"; do
    run="$work/run-$(basename "$program")"
    mkdir -p "$run"
    ffmpeg -v error -f lavfi -i "sine=frequency=440:sample_rate=22050:duration=2.5" -ac 2 -c:a pcm_s16le \
        "$run/song.wav"
    (cd "$run" && "$program")
    got=$(ffprobe -v error -show_entries stream=sample_rate,channels,duration_ts -of csv=p=0 "$run/copy.wav")
    [[ "$got" == "22050,2,55125" ]] || { echo "the example's copy.wav is wrong: $got"; exit 1; }
done

# The installed program runs.
"$work/prefix/bin/sonvey" --version
echo "install check passed"
