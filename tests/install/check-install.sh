#!/usr/bin/env bash
# check-install.sh BUILD_DIR HOST_SOURCE_DIR README
# Two installs, and hosts built against each as a downstream developer builds them.
# 1. The build installed into a scratch prefix (a relocated install): the host program with pkg-config and
#    with CMake's find_package; the README's library example exactly as it stands, with clang 14 through
#    pkg-config and through find_package at clang's default standard, run on a WAV file made by ffmpeg and
#    checked with ffprobe.
# 2. A package as a packager makes it: the source configured for /usr (so that the libraries go to the
#    multiarch folder, lib/x86_64-linux-gnu on Debian) and installed with DESTDIR. Against it: the README
#    example through pkg-config (g++ at its default standard) and find_package, a C++20 host through
#    pkg-config; the host program at -std=c++17 -Wall -Wextra -Werror -pedantic with g++ and clang; a host
#    that includes X11's headers before and after the library's, and one with a tracks/Track.h of its own;
#    a C++14 compile that the header refuses in words, the layout of the libraries and the
#    plug-in, and the installed program encoding an MP3 file through the plug-in.
set -euo pipefail
build="$1"
host="$2"
readme="$3"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source_root="$(cd "$here/../.." && pwd)"
work="$build/scratch/install-check"
rm -rf "$work"
mkdir -p "$work"

fail() {
    echo "FAIL: $*"
    exit 1
}

# The README's library example: the first C++ block after its "Using the library" heading.
example="$work/readme-example.cpp"
awk '/^## Using the library/ {section = 1} section && /^```cpp$/ {code = 1; next}
     code && /^```$/ {exit} code {print}' "$readme" >"$example"
grep -q 'int main' "$example" || fail "no library example found in $readme"

# Runs the example program $1 in a fresh folder on a tone made by ffmpeg and checks the copy it writes.
run_example() {
    local program="$1" run
    run="$(mktemp -d "$work/run-XXXXXX")"
    ffmpeg -v error -f lavfi -i "sine=frequency=440:sample_rate=22050:duration=2.5" -ac 2 -c:a pcm_s16le \
        "$run/song.wav"
    (cd "$run" && "$program")
    got=$(ffprobe -v error -show_entries stream=sample_rate,channels,duration_ts -of csv=p=0 "$run/copy.wav")
    [[ "$got" == "22050,2,55125" ]] || fail "the example's copy.wav is wrong: $got"
}

# --- 1. A relocated install into a scratch prefix.
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(find "$prefix" -name sonvey.pc -printf '%h\n' | head -1)
libdir="${libdir%/pkgconfig}"
export PKG_CONFIG_PATH="$libdir/pkgconfig"

c++ -o "$work/host-pc" "$host/host.cpp" $(pkg-config --cflags --libs sonvey) -lTamMp3Info -Wl,-rpath,"$libdir"
"$work/host-pc"

cmake -S "$host" -B "$work/host-cmake" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/host-cmake" >/dev/null
"$work/host-cmake/host"

clang=clang++-14
"$clang" -std=c++17 -o "$work/example-pc" "$example" $(pkg-config --cflags --libs sonvey) -Wl,-rpath,"$libdir"
cmake -S "$here/readme" -B "$work/example-cmake" -DCMAKE_CXX_COMPILER="$clang" \
    -DCMAKE_PREFIX_PATH="$prefix" -DEXAMPLE_SOURCE="$example" >/dev/null
cmake --build "$work/example-cmake" >/dev/null
run_example "$work/example-pc"
run_example "$work/example-cmake/example"
"$prefix/bin/sonvey" --version >/dev/null
echo "relocated install: ok"

# --- 2. A package: configured for /usr, installed under DESTDIR. The build folder is kept between runs
# beside the build's own, so that a run rebuilds only what changed.
package_build="$build/scratch/package-build"
root="$work/package-root"
cmake -S "$source_root" -B "$package_build" -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSONVEY_TESTS=OFF -DSONVEY_BENCH=OFF >/dev/null
cmake --build "$package_build" -j 8 >/dev/null
DESTDIR="$root" cmake --install "$package_build" >/dev/null
pc=$(find "$root/usr/lib" -name sonvey.pc | head -1)
[[ -n "$pc" ]] || fail "the package has no sonvey.pc"
libdir="$(dirname "$(dirname "$pc")")"
export PKG_CONFIG_PATH="$libdir/pkgconfig"
# The pkg-config file reaches the package's own folders from wherever it stands.
[[ "$(realpath "$(pkg-config --variable=includedir sonvey)")" == "$(realpath "$root/usr/include")" ]] ||
    fail "sonvey.pc names the include folder $(pkg-config --variable=includedir sonvey)"
[[ "$(realpath "$(pkg-config --variable=libdir sonvey)")" == "$(realpath "$libdir")" ]] ||
    fail "sonvey.pc names the library folder $(pkg-config --variable=libdir sonvey)"
# The flags are the include folder and the library: no language standard, no run path.
[[ "$(pkg-config --cflags sonvey)" != *-std=* ]] || fail "Cflags choose a language standard: $(pkg-config --cflags sonvey)"
[[ "$(pkg-config --libs sonvey)" != *rpath* ]] || fail "Libs set a run path: $(pkg-config --libs sonvey)"

# The hosts run as they would on a system with the package installed: the loader finds the libraries in
# the library folder (LD_LIBRARY_PATH stands for /usr/lib/x86_64-linux-gnu being on its path).
c++ -o "$work/package-example-pc" "$example" $(pkg-config --cflags --libs sonvey)
LD_LIBRARY_PATH="$libdir" run_example "$work/package-example-pc"
cmake -S "$here/readme" -B "$work/package-example-cmake" -DCMAKE_PREFIX_PATH="$root/usr" \
    -DEXAMPLE_SOURCE="$example" >/dev/null
cmake --build "$work/package-example-cmake" >/dev/null
LD_LIBRARY_PATH="$libdir" run_example "$work/package-example-cmake/example"

g++ -std=c++20 -o "$work/cxx20-host" "$here/cxx20/host.cpp" $(pkg-config --cflags --libs sonvey)
LD_LIBRARY_PATH="$libdir" "$work/cxx20-host"

# The host program at C++17 with every warning an error, with g++ and clang.
strict=(-std=c++17 -Wall -Wextra -Werror -pedantic)
for cxx in g++ clang++-14; do
    "$cxx" "${strict[@]}" -o "$work/strict-host-$cxx" "$host/host.cpp" $(pkg-config --cflags --libs sonvey) \
        -lTamMp3Info
    LD_LIBRARY_PATH="$libdir" "$work/strict-host-$cxx"
done

# A host that includes X11's headers before and after the library's, with the macro that leaves the
# library's global BOOL out.
for cxx in g++ clang++-14; do
    for first in 1 0; do
        "$cxx" "${strict[@]}" -DSONVEY_NO_GLOBAL_BOOL -DX11_FIRST=$first -o "$work/x11-host-$cxx-$first" \
            "$here/x11/host.cpp" $(pkg-config --cflags --libs sonvey)
        LD_LIBRARY_PATH="$libdir" "$work/x11-host-$cxx-$first"
    done
done

# A host with a header of its own at tracks/Track.h gets its own, and the library gets the library's, with
# the host's folder before or after the package's on the include path. (The host's files are written here:
# in tests/install/ the host boundary check refuses an include of tracks/.)
own="$work/own-headers"
mkdir -p "$own/tracks"
printf '%s\n' '#pragma once' 'struct HostTrack {' '    int nFrames = 7;' '};' >"$own/tracks/Track.h"
printf '%s\n' '#include <sonvey/sonvey.h>' '#include "tracks/Track.h"' 'int main() {' \
    '    HostTrack mine;' '    CTrack theirs(nullptr, CString());' '    CTrackList list;' \
    '    return mine.nFrames == 7 && theirs.dwFrames == 0 && list.GetCount() == 0 ? 0 : 1;' '}' \
    >"$work/own-track-host.cpp"
for order in own-first package-first; do
    if [[ "$order" == own-first ]]; then
        flags=(-I"$own" $(pkg-config --cflags sonvey))
    else
        flags=($(pkg-config --cflags sonvey) -I"$own")
    fi
    g++ "${strict[@]}" -o "$work/own-track-host" "$work/own-track-host.cpp" "${flags[@]}" $(pkg-config --libs sonvey)
    LD_LIBRARY_PATH="$libdir" "$work/own-track-host" || fail "the host with its own tracks/Track.h ($order) failed"
done

# Below C++17 the header says what it needs.
if out=$(g++ -std=c++14 -fsyntax-only -x c++ - $(pkg-config --cflags sonvey) <<<'#include <sonvey/sonvey.h>' 2>&1); then
    fail "the header compiled at C++14"
fi
grep -q "need C++17 or later" <<<"$out" || fail "a C++14 compile was refused without saying why: $out"

# What a host links is versioned; the encoder plug-in, loaded by name, sits in the package's own folder.
for lib in libsonvey libTamMp3Info; do
    soname=$(readelf -d "$libdir/$lib.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
    [[ "$soname" == "$lib.so.0" && -f "$libdir/$soname" ]] || fail "$lib.so has the soname '$soname'"
done
[[ -f "$libdir/sonvey/liblame_enc.so" ]] || fail "the encoder plug-in is not in $libdir/sonvey/"
[[ ! -e "$libdir/liblame_enc.so" ]] || fail "the encoder plug-in is in the library folder"

# The installed program finds its libraries by its own run path, they find each other by theirs, and the
# MP3 encoder is loaded from the plug-in folder.
env -u LD_LIBRARY_PATH "$root/usr/bin/sonvey" --version >/dev/null
env -u LD_LIBRARY_PATH "$root/usr/bin/sonvey" tone -q -s 1 "$work/tone.wav"
env -u LD_LIBRARY_PATH "$root/usr/bin/sonvey" convert -q "$work/tone.wav" "$work/tone.mp3"
got=$(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$work/tone.mp3")
[[ "$got" == "mp3" ]] || fail "the installed program's MP3 file holds '$got'"
echo "packaged install: ok"
# --- The README's uninstall line takes back every file the scratch-prefix install wrote.
xargs -d '\n' rm -f -- < "$build/install_manifest.txt"
left=$(find "$prefix" \( -type f -o -type l \) -print | head -5)
[[ -z "$left" ]] || fail "the uninstall left files behind: $left"
echo "uninstall: ok"
echo "install check passed"
