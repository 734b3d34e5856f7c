#!/usr/bin/env bash
# The program over a collection as people have one: 30 files made by ffmpeg, sox and lame (MP3 CBR and VBR
# with ID3 tags and covers, M4A with tags and a cover, FLAC with Vorbis comments and a cover, Ogg, Opus,
# WMA, WAV at 16, 24 and 32-bit float, 96 kHz, 5.1, a video with sound, names with spaces and letters
# outside ASCII), then, over it: info --json of the whole folder, convert * to MP3 and to M4A with four
# jobs, a save with a cut, and a plot of each file. Every output is read back by ffprobe: its format, rate,
# channels, duration (within one codec frame of what it should hold), the seven common tags (title, artist,
# album, date, track, genre, comment) and the attached picture where the source had them. One row per file
# and command: "ok", or what differs or is lost; the wall time of each command over the folder at the end.
#
#   bash bench/cli/collection.sh [SONVEY]     (default: build/dev/bin/sonvey)
set -uo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
sonvey="${1:-$root/build/dev/bin/sonvey}"
[[ -x "$sonvey" ]] || { echo "collection.sh: no program at $sonvey (build it, or name it)" >&2; exit 2; }
for tool in ffmpeg ffprobe sox lame python3; do
    command -v "$tool" >/dev/null || { echo "collection.sh: $tool is missing (bash scripts/setup.sh)" >&2; exit 2; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/sonvey-collection-XXXXXX")"
trap 'rm -rf "$work"' EXIT
in="$work/collection"
mkdir -p "$in"

ff() { ffmpeg -nostdin -v error -y "$@"; }
tone() { echo "-f lavfi -i sine=frequency=${2:-440}:sample_rate=${1}:duration=${3:-10}"; }
fields=(-metadata title="A Title" -metadata artist="An Artist" -metadata album="An Album" -metadata date=2001
        -metadata track=3 -metadata genre=Rock -metadata comment="A remark")
ff -f lavfi -i color=red:s=64x64 -frames:v 1 "$work/cover.png"
ff -f lavfi -i color=blue:s=64x64 -frames:v 1 "$work/cover.jpg"
withcover=(-map 0:a -map 1 -c:v copy -disposition:v attached_pic)
lametags=(--tt "A Title" --ta "An Artist" --tl "An Album" --ty 2001 --tn 3 --tg Rock --tc "A remark")
wav() { ff $(tone "$@") -f wav -; }

wav 44100 440 | lame --quiet -b 192 "${lametags[@]}" --ti "$work/cover.png" - "$in/01 cbr tagged.mp3"
wav 44100 550 | lame --quiet -V 2 "${lametags[@]}" --ti "$work/cover.jpg" - "$in/02 vbr tagged.mp3"
wav 44100 660 | lame --quiet -b 128 - "$in/03 plain.mp3"
wav 22050 770 | lame --quiet -m m -b 64 "${lametags[@]}" - "$in/04 ringtone mono.mp3"
ff $(tone 44100 440) -i "$work/cover.jpg" "${withcover[@]}" -c:a aac "${fields[@]}" "$in/05 tagged.m4a"
ff $(tone 48000 500) -c:a aac -ac 2 "$in/06 plain 48k.m4a"
ff $(tone 44100 600) -i "$work/cover.png" "${withcover[@]}" "${fields[@]}" "$in/07 comments.flac"
sox -n -r 44100 -c 2 -b 16 "$in/08 sox.flac" synth 10 sine 700
ff $(tone 44100 800) -c:a libvorbis -ac 2 "${fields[@]}" "$in/09 vorbis.ogg"
ff $(tone 48000 900) -c:a libopus -ac 2 "${fields[@]}" "$in/10 opus.opus"
ff $(tone 44100 1000) -c:a wmav2 -ac 2 "${fields[@]}" "$in/11 tagged.wma"
ff $(tone 44100 1100) -ac 2 -c:a pcm_s16le "${fields[@]}" "$in/12 s16 info.wav"
sox -n -r 48000 -c 2 -b 24 "$in/13 s24.wav" synth 10 sine 1200
ff $(tone 44100 1300) -ac 2 -c:a pcm_f32le "$in/14 float.wav"
sox -n -r 96000 -c 2 -b 24 "$in/15 96k.wav" synth 10 sine 1400
ff $(tone 48000 1500) -af "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0" -c:a pcm_s16le "$in/16 surround 5.1.wav"
ff $(tone 48000 1600) -af "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0" "$in/17 surround 5.1.flac"
ff -f lavfi -i testsrc=size=320x240:rate=25:duration=10 $(tone 44100 1700) -c:v libx264 -pix_fmt yuv420p \
    -c:a aac -ac 2 -shortest "$in/18 video with sound.mp4"
wav 44100 1800 | lame --quiet -b 160 "${lametags[@]}" --ti "$work/cover.png" - "$in/19 Café déjà vu.mp3"
ff $(tone 44100 1900) -i "$work/cover.jpg" "${withcover[@]}" "${fields[@]}" "$in/20 Ünïcödé Ωμέγα.flac"
ff $(tone 44100 2000) -c:a libvorbis -ac 2 "${fields[@]}" "$in/21 Жёлтый.ogg"
sox -n -r 8000 -c 1 -b 16 "$in/22 8k mono.wav" synth 10 sine 400
wav 48000 2100 | lame --quiet -b 256 "${lametags[@]}" - "$in/23 48k.mp3"
ff $(tone 44100 2200) -ac 2 -c:a mp2 -b:a 192k "$in/24 layer2.mp2"
ff $(tone 44100 2300) -ac 2 -c:a aac "${fields[@]}" "$in/25 adts.aac"
ff $(tone 44100 2400 300) -ac 2 -c:a libmp3lame -b:a 128k "${fields[@]}" "$in/26 five minutes.mp3"
sox -n -r 44100 -c 2 "$in/27 sox.ogg" synth 10 sine 2500
sox -n -r 11025 -c 1 -b 16 "$in/28 11k mono.wav" synth 10 sine 300
ff $(tone 32000 2600) -ac 2 -c:a aac "${fields[@]}" "$in/29 32k.m4a"
ff $(tone 44100 2700) -ac 1 -c:a libopus "$in/30 mono.opus"

count=$(find "$in" -type f | wc -l)
echo "collection: $count files in $in"

times="$work/times"
: >"$times"
timed() {  # NAME COMMAND...: runs it, keeps its wall time and exit status
    local name="$1"
    shift
    local start end status
    start=$(date +%s.%N)
    "$@" >"$work/$name.out" 2>"$work/$name.err"
    status=$?
    end=$(date +%s.%N)
    echo "$name $(python3 -c "print(f'{($end - $start) * 1000:.0f}')") $status" >>"$times"
}

mkdir -p "$work/mp3" "$work/m4a"
timed info "$sonvey" info -q --json "$in"/*
timed convert-mp3 "$sonvey" convert -q "$in"/* -d "$work/mp3" -t mp3 -b 192 -j 4
timed convert-m4a "$sonvey" convert -q "$in"/* -d "$work/m4a" -t m4a -j 4
mkdir -p "$work/cut" "$work/plot"
cut_start=$(date +%s.%N)
for f in "$in"/*; do
    name="$(basename "$f")"
    "$sonvey" save -q "$f" "$work/cut/${name%.*}.mp3" --from 2 --to 5 >/dev/null 2>>"$work/save-cut.err"
done
echo "save-cut $(python3 -c "print(f'{($(date +%s.%N) - $cut_start) * 1000:.0f}')") 0" >>"$times"
plot_start=$(date +%s.%N)
for f in "$in"/*; do
    name="$(basename "$f")"
    "$sonvey" plot -q "$f" "$work/plot/${name%.*}.png" >/dev/null 2>>"$work/plot.err"
done
echo "plot $(python3 -c "print(f'{($(date +%s.%N) - $plot_start) * 1000:.0f}')") 0" >>"$times"

python3 - "$in" "$work" <<'EOF'
import json, os, subprocess, sys

src_dir, work = sys.argv[1], sys.argv[2]
FIELDS = ["title", "artist", "album", "date", "track", "genre", "comment"]
FRAME = {"mp3": 1152, "mp2": 1152, "aac": 1024, "mov,mp4,m4a,3gp,3g2,mj2": 1024, "wav": 1, "png_pipe": 0}

def probe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_format", "-show_streams", "-of", "json", path],
                         capture_output=True, text=True)
    return json.loads(out.stdout) if out.returncode == 0 else None

def decoded_seconds(path, rate):
    """The length of the first sound stream as ffmpeg decodes it (encoder delay and padding left out where
    the file records them), in seconds at `rate`."""
    out = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:a:0", "-ac", "1",
                          "-ar", str(rate), "-f", "s16le", "-"], capture_output=True)
    return len(out.stdout) / 2 / rate

def audio(p):
    return next((s for s in p["streams"] if s.get("codec_type") == "audio"), None)

def tags(p):
    """The container's tags and those of its sound stream (Ogg and Opus keep them there), keys in lower case;
    a picture stream's own tags ("comment=Cover (front)") are not the file's."""
    found = {}
    for holder in [p.get("format", {}), audio(p) or {}]:
        for k, v in holder.get("tags", {}).items():
            found.setdefault(k.lower(), v)
    return found

def pictures(p):
    return sum(1 for s in p["streams"] if s.get("disposition", {}).get("attached_pic"))

def same(field, a, b):
    if field == "date": return a[:4] == b[:4]
    if field == "track": return a.split("/")[0].lstrip("0") == b.split("/")[0].lstrip("0")
    return a == b

def check(src, src_path, out, kind, seconds):
    """What `out` (a `kind` output of `src`) lacks or gets wrong; empty when all is well."""
    if not os.path.exists(out): return ["no output"]
    p = probe(out)
    if not p: return ["ffprobe cannot read it"]
    if kind == "png":
        return [] if p["streams"] and p["streams"][0].get("codec_name") == "png" else ["not a PNG"]
    problems = []
    a, s = audio(p), audio(src)
    if not a: return ["no audio stream"]
    want_format = {"mp3": "mp3", "m4a": "mov,mp4,m4a,3gp,3g2,mj2"}[kind]
    if p["format"]["format_name"] != want_format: problems.append("format " + p["format"]["format_name"])
    src_rate, rate = int(s["sample_rate"]), int(a["sample_rate"])
    mpeg = [8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000]
    want_rate = src_rate if kind == "m4a" or src_rate in mpeg else 48000
    if rate != want_rate: problems.append(f"rate {rate} (source {src_rate})")
    want_channels = min(int(s["channels"]), 2)
    if int(a["channels"]) != want_channels: problems.append(f"channels {a['channels']} (source {s['channels']})")
    duration = decoded_seconds(out, rate)
    whole = seconds if seconds else decoded_seconds(src_path, src_rate)
    frame = FRAME.get(p["format"]["format_name"], 1152) / rate
    if abs(duration - whole) > frame + 0.0005: problems.append(f"duration {duration:.4f} s of {whole:.4f} s")
    st, ot = tags(src), tags(p)
    lost = [f for f in FIELDS if f in st and (f not in ot or not same(f, st[f], ot[f]))]
    if lost: problems.append("lost " + ", ".join(lost))
    if pictures(src) and pictures(p) != 1: problems.append(f"{pictures(p)} pictures of the source's one")
    return problems

info = json.load(open(os.path.join(work, "info.out"))) if os.path.getsize(os.path.join(work, "info.out")) else []
described = {os.path.basename(d.get("file", "")): d for d in info}
rows = []
for name in sorted(os.listdir(src_dir)):
    path = os.path.join(src_dir, name)
    src = probe(path)
    stem = os.path.splitext(name)[0]
    d = described.get(name)
    if not d:
        rows.append((name, "info --json", "not described"))
    else:
        problems = []
        a = audio(src)
        if d.get("sample_rate") != int(a["sample_rate"]): problems.append(f"rate {d.get('sample_rate')}")
        if d.get("channels") != int(a["channels"]): problems.append(f"channels {d.get('channels')}")
        whole = decoded_seconds(path, int(a["sample_rate"]))
        if abs(d.get("duration", 0) - whole) > FRAME.get(src["format"]["format_name"], 1152) / int(a["sample_rate"]):
            problems.append(f"duration {d.get('duration')} s of {whole:.4f} s")
        st = tags(src)
        missing = [f for f in FIELDS if f in st and f not in d.get("tags", {})
                   and not (f == "track" and "tracknumber" in d.get("tags", {}))
                   and not (f == "comment" and "description" in d.get("tags", {}))]
        if missing: problems.append("tags not shown: " + ", ".join(missing))
        if bool(pictures(src)) != bool(d.get("picture")): problems.append(f"picture {d.get('picture')}")
        rows.append((name, "info --json", "; ".join(problems) or "ok"))
    for kind, folder, seconds in [("mp3", "mp3", 0), ("m4a", "m4a", 0), ("mp3", "cut", 3.0), ("png", "plot", 0)]:
        ext = "png" if kind == "png" else kind
        out = os.path.join(work, folder, stem + "." + ext)
        command = {"mp3": "convert mp3", "m4a": "convert m4a", "cut": "save --from 2 --to 5", "plot": "plot"}[folder]
        rows.append((name, command, "; ".join(check(src, path, out, kind, seconds)) or "ok"))

width = max(len(r[0]) for r in rows)
print(f"{'file':<{width}}  {'command':<22}  result")
for name, command, result in rows:
    print(f"{name:<{width}}  {command:<22}  {result}")
bad = sum(1 for r in rows if r[2] != "ok")
print(f"\n{len(rows) - bad} of {len(rows)} rows ok")
print("\ncommand over the folder: wall ms, exit status")
for line in open(os.path.join(work, "times")):
    print("  " + line.strip())
for name in ["info.err", "convert-mp3.err", "convert-m4a.err", "save-cut.err", "plot.err"]:
    text = open(os.path.join(work, name)).read().strip() if os.path.exists(os.path.join(work, name)) else ""
    if text:
        print(f"\n{name}:\n" + "\n".join("  " + l for l in text.splitlines()[:40]))
EOF
