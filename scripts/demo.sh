#!/usr/bin/env bash
# Installs what the build needs, builds the program and takes a generated tone through the main job:
# open and describe it, decode it into tracks, save the tracks (as they are, cut, and at another rate),
# encode it to MP3 and back, through M4A and AMR and back, and resample it.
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
step save "$out/tone.wav" "$out/tone-cut-22k-mono.wav" --from 5 --to 15 --rate 22050 --channels 1 --temp "$out/temp"
step info "$out/tone-cut-22k-mono.wav"
step convert "$out/tone.wav" "$out/tone.mp3" --bitrate 192
step info "$out/tone.mp3"
step save "$out/tone.mp3" "$out/tone-from-mp3-48k.wav" --rate 48000 --temp "$out/temp"
step info "$out/tone-from-mp3-48k.wav"
step convert "$out/tone.mp3" "$out/tone-decoded.wav"
step convert "$out/tone.wav" "$out/tone.m4a" --bitrate 128
step info "$out/tone.m4a"
step save "$out/tone.m4a" "$out/tone-cut.m4a" --from 5 --to 15 --bitrate 96 --temp "$out/temp"
step convert "$out/tone.m4a" "$out/tone-from-m4a.wav"
step save "$out/tone.wav" "$out/tone.amr" --bitrate 12.2 --temp "$out/temp"
step info "$out/tone.amr"
step convert "$out/tone.amr" "$out/tone-from-amr.wav"
step info "$out/tone-from-amr.wav"
step resample "$out/tone.wav" "$out/tone-48k-24bit.wav" --rate 48000 --bits 24
step info "$out/tone-48k-24bit.wav"
echo
echo "demo done: outputs in $out"
