#!/usr/bin/env bash
# Installs what the build needs, builds the program and takes a generated tone through the main job:
# open and describe it, decode it into tracks, save the tracks, and convert it to the other formats.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"
build="$root/build/demo"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSONVEY_TESTS=OFF -DSONVEY_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
sonvey="$build/bin/sonvey"
out="$root/out/demo"
rm -rf "$out"
mkdir -p "$out/temp"

step() { echo; echo "\$ sonvey $*"; "$sonvey" "$@"; }

step tone "$out/tone.wav" --seconds 25 --rate 44100 --channels 2
step info "$out/tone.wav"
step decode "$out/tone.wav" --temp "$out/temp"
step save "$out/tone.wav" "$out/tone-copy.wav" --temp "$out/temp"
step info "$out/tone-copy.wav"
echo
echo "demo done: outputs in $out"
