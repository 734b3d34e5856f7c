#!/usr/bin/env bash
# Makes the fuzzers' seed inputs with real tools (sox, lame, ffmpeg): every format and header variant the
# readers know, kept tiny (a twentieth of a second) so that each seed runs fast.
# Usage: fuzz-seeds.sh OUTDIR   (makes OUTDIR/KIND/ for each kind of input: wav, mpeg)
set -euo pipefail
out="${1:?usage: fuzz-seeds.sh OUTDIR}"
mkdir -p "$out"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
tone() { ff -f lavfi -i "sine=frequency=440:sample_rate=${1}:duration=0.05" -ac "${2}" "${@:3}"; }

# WAV variants
w="$out/wav"; mkdir -p "$w"
tone 8000 1 -c:a pcm_s16le "$w/s16-mono-8k.wav"
tone 8000 1 -c:a pcm_u8 "$w/u8-mono-odd.wav"
tone 44100 2 -c:a pcm_s24le "$w/s24-stereo-extensible.wav"
tone 8000 2 -c:a pcm_f32le "$w/f32-stereo.wav"
tone 8000 1 -c:a pcm_f64le "$w/f64-mono.wav"
tone 96000 1 -c:a pcm_s16le "$w/s16-96k.wav"
tone 8000 6 -c:a pcm_s16le "$w/s16-6ch-extensible.wav"
tone 8000 1 -c:a pcm_alaw "$w/alaw.wav"
tone 8000 1 -c:a pcm_s32le "$w/s32.wav"
tone 8000 1 -c:a pcm_s16le -metadata title=Seed -metadata artist=Sonvey "$w/list-info.wav"
sox -n -r 8000 -c 1 -b 16 "$w/sox-plain.wav" synth 0.05 sine 440
sox -n -r 8000 -c 1 -e ima-adpcm "$w/sox-ima-adpcm.wav" synth 0.05 sine 440
sox -n -r 8000 -c 1 -e floating-point -b 32 "$w/sox-float.wav" synth 0.05 sine 440
sox -n -r 8000 -c 1 -b 8 "$w/sox-8bit.wav" synth 0.0501 sine 440

# MPEG audio variants
m="$out/mpeg"; mkdir -p "$m"
sox -n -r 44100 -c 2 -b 16 "$work/stereo.wav" synth 0.1 sine 440
sox -n -r 8000 -c 1 -b 16 "$work/mono8k.wav" synth 0.1 sine 440
sox -n -r 22050 -c 1 -b 16 "$work/mono22k.wav" synth 0.1 sine 440
lame --quiet -b 32 "$work/stereo.wav" "$m/cbr-32k.mp3"
lame --quiet -V 9 "$work/stereo.wav" "$m/vbr-xing.mp3"
lame --quiet -b 8 "$work/mono8k.wav" "$m/mpeg25-mono.mp3"
lame --quiet -b 16 "$work/mono22k.wav" "$m/mpeg2-mono.mp3"
lame --quiet -b 32 --tt Title --ta Artist --tl Album --ty 2026 --tn 3 --tg Rock --tc Comment \
    "$work/stereo.wav" "$m/id3v2.mp3"
lame --quiet -b 32 --id3v1-only --tt Title "$work/stereo.wav" "$m/id3v1.mp3"
printf '\x89PNG\r\n\x1a\n' > "$work/pic.png"
lame --quiet -b 32 --ti "$work/pic.png" --tt Cover "$work/stereo.wav" "$m/apic.mp3" 2>/dev/null || true
ff -i "$work/stereo.wav" -c:a mp2 -b:a 64k "$m/layer2.mp2"
ff -i "$work/stereo.wav" -c:a libmp3lame -b:a 32k "$m/ffmpeg-info.mp3"

# Every other kind of file a playback graph or the media source filter takes, and WAV and MPEG among them
a="$out/media"; mkdir -p "$a"
src="$work/stereo.wav"
ff -i "$src" -c:a aac -b:a 32k "$a/adts.aac"
ff -i "$src" -c:a aac -b:a 32k "$a/ipod.m4a"
sox -n -r 8000 -c 1 -t amr-nb "$a/narrow.amr" synth 0.1 sine 440
ff -i "$a/narrow.amr" -c:a copy "$a/narrow.3gp"
ff -i "$src" -c:a libvorbis -q:a 0 "$a/vorbis.ogg"
ff -i "$src" -c:a libopus -b:a 16k "$a/opus.opus"
ff -i "$src" -c:a flac "$a/lossless.flac"
ff -i "$src" -c:a wmav2 -b:a 32k "$a/wmav2.wma"
ff -i "$src" -c:a wmav1 -b:a 32k "$a/wmav1.asf"
ff -f lavfi -i "testsrc=size=32x32:rate=5:duration=0.2" -i "$src" -map 0:v -map 1:a -c:v wmv2 -c:a wmav2 \
    -b:a 32k "$a/video-first.wmv"
ff -f lavfi -i "testsrc=size=32x32:rate=5:duration=0.2" -i "$src" -map 0:v -map 1:a -c:v mpeg4 -c:a aac \
    -b:a 32k "$a/video.mp4"
cp "$w/s16-mono-8k.wav" "$w/f32-stereo.wav" "$a/"
cp "$m/cbr-32k.mp3" "$m/layer2.mp2" "$a/"
