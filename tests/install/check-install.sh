#!/usr/bin/env bash
# check-install.sh BUILD_DIR HOST_SOURCE_DIR
set -euo pipefail
build="$1"
host="$2"
work="$build/scratch/install-check"
rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
libdir=$(find "$work/prefix" -name sonvey.pc -printf '%h\n' | head -1)

# A host built with pkg-config.
PKG_CONFIG_PATH="$libdir" c++ -std=c++20 -o "$work/host-pc" "$host/host.cpp" \
    $(PKG_CONFIG_PATH="$libdir" pkg-config --cflags --libs sonvey) -Wl,-rpath,"$libdir/.."
"$work/host-pc"

# A host built with CMake's find_package.
cmake -S "$host" -B "$work/host-cmake" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/host-cmake" >/dev/null
"$work/host-cmake/host"

# The installed program runs.
"$work/prefix/bin/sonvey" --version
echo "install check passed"
