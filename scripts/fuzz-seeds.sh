#!/usr/bin/env bash
# Makes the fuzzers' seed inputs with real tools (sox, lame, ffmpeg): every format and header variant the
# readers know, kept tiny (a twentieth of a second) so that each seed runs fast.
# Usage: fuzz-seeds.sh OUTDIR   (makes OUTDIR/KIND/ for each kind of input: wav, mpeg, media, aac, amr, ogg,
#        asf, flac, args)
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
lame --quiet --freeformat -b 64 "$work/stereo.wav" "$m/free-format.mp3"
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

# AAC in ADTS and in MP4, M4A and 3GP containers, at odd rates and channel counts
c="$out/aac"; mkdir -p "$c"
sox -n -r 11025 -c 1 -b 16 "$work/mono11k.wav" synth 0.1 sine 440
sox -n -r 48000 -c 6 -b 16 "$work/six48k.wav" synth 0.05 sine 440
cp "$a/adts.aac" "$a/ipod.m4a" "$c/"
ff -i "$work/mono11k.wav" -c:a aac -b:a 16k "$c/adts-mono-11k.aac"
ff -i "$work/mono22k.wav" -c:a aac -b:a 16k -f 3gp "$c/aac.3gp"
ff -i "$work/six48k.wav" -c:a aac -b:a 64k "$c/six.m4a"
ff -i "$src" -c:a aac -b:a 32k -movflags +faststart -metadata title=Seed "$c/faststart-tagged.m4a"
ff -i "$src" -c:a aac -b:a 32k -f mp4 "$c/plain.mp4"

# AMR narrow-band, bare and in 3GP, at its lowest and highest modes
r="$out/amr"; mkdir -p "$r"
cp "$a/narrow.amr" "$a/narrow.3gp" "$r/"
sox -n -r 8000 -c 1 -t amr-nb -C 0 "$r/narrow-475.amr" synth 0.1 sine 440
sox -n -r 8000 -c 1 -t amr-nb -C 7 "$r/narrow-122.amr" synth 0.1 sine 440

# Ogg Vorbis at odd rates, with comments, a second logical stream, and Ogg files of other codecs
o="$out/ogg"; mkdir -p "$o"
cp "$a/vorbis.ogg" "$o/"
ff -i "$work/mono8k.wav" -c:a libvorbis -q:a -1 "$o/mono-8k.ogg"
ff -i "$work/mono11k.wav" -c:a libvorbis -q:a 0 -metadata title=Seed -metadata artist=Sonvey "$o/comments.ogg"
ff -i "$src" -i "$work/mono11k.wav" -map 0:a -map 1:a -c:a libvorbis -q:a 0 "$o/two-streams.ogg"
ff -i "$work/mono8k.wav" -c:a flac -f ogg "$o/flac-in-ogg.ogg"
ff -i "$work/mono8k.wav" -c:a libspeex -f ogg "$o/speex.ogg"
cp "$a/opus.opus" "$o/"
ff -i "$work/mono8k.wav" -c:a libopus -b:a 6k -metadata title=Seed "$o/mono-8k.opus"
ff -i "$w/s16-6ch-extensible.wav" -c:a libopus -b:a 96k "$o/surround.opus"

# WMA version 1 and 2 in ASF, with pictures before the sound, two sound streams, tags
s="$out/asf"; mkdir -p "$s"
cp "$a/wmav2.wma" "$a/wmav1.asf" "$a/video-first.wmv" "$s/"
ff -i "$work/mono8k.wav" -c:a wmav2 -b:a 24k "$s/mono-8k.wma"
ff -i "$src" -i "$work/mono22k.wav" -map 0:a -map 1:a -c:a wmav2 -b:a 32k "$s/two-streams.wma"
ff -i "$src" -c:a wmav2 -b:a 32k -metadata title=Seed -metadata author=Sonvey "$s/tagged.wma"

# FLAC at 16 and 24 bits, mono to six channels, with Vorbis comments and a picture, without a length, and
# from both encoders
f="$out/flac"; mkdir -p "$f"
cp "$a/lossless.flac" "$f/"
flac -s -o "$f/mono-8k.flac" "$work/mono8k.wav"
flac -s -0 -o "$f/six-48k-level0.flac" "$work/six48k.wav"
ff -i "$src" -c:a flac -sample_fmt s32 -bits_per_raw_sample 24 "$f/stereo-24.flac"
ff -f lavfi -i color=red:s=8x8 -frames:v 1 "$work/cover.png"
flac -s --tag=TITLE=Seed --tag=ARTIST=Sonvey --picture="$work/cover.png" -o "$f/tagged.flac" "$work/mono22k.wav"
# Written to a pipe, the stream cannot go back to its STREAMINFO block, which then tells no length.
sox "$work/mono11k.wav" -t raw - | flac -s --force-raw-format --endian=little --sign=signed --channels=1 --bps=16 \
    --sample-rate=11025 -c - > "$f/no-length.flac"

# The program's arguments, one per NUL byte, as the commands take them
g="$out/args"; mkdir -p "$g"
arg() { local name="$1"; shift; printf '%s\0' "$@" | head -c -1 > "$g/$name"; }
arg save in.wav out.wav -r 48000 -c2 --bits=16 --from 1:30.5 --to=1:02:03
arg convert -qy --limit 2.5 --steps=10 in.flac out.wav
arg batch -d out -j4 --json a.wav b.wav -- -c.wav
arg bundled -qyk -r44100 -lx --rate44k
arg errors --rate -yn --unknown=1 -z --json=1
arg times --from 00:00:59.999 --to 1:60 --limit .5 -l 1:2:3:4 --to=-1
