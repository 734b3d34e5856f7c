#!/usr/bin/env bash
# Configures the layer fixture with one planted file and checks the configure step's verdict.
# Usage: check-layers.sh SONVEY_ROOT SCRATCH CASE, CASE one of:
#   down       high/sub/A.h includes low/: builds on it, so the configure step passes
#   climb      low/A.h includes high/: the configure step fails, naming the file and both layers
#   sub-climb  low/deep/A.h (a sub-folder, no layer of its own) includes high/sub/: fails likewise
#   nowhere    high/A.h includes nowhere/: fails, naming a folder of no layer
#   public-climb  low/A.h includes <sonvey/high/sub/Top.h>, as the public headers include each other: fails
set -euo pipefail
root="$1"; scratch="$2"; case="$3"
tree="$scratch/tree-$case"
rm -rf "$tree" "$scratch/build-$case"
mkdir -p "$tree/low/deep" "$tree/high/sub"
echo '#pragma once' >"$tree/low/Base.h"
echo '#pragma once' >"$tree/high/sub/Top.h"
expect=""
case "$case" in
    down)      echo '#include "low/Base.h"' >"$tree/high/sub/A.h" ;;
    climb)     echo '#include "high/sub/Top.h"' >"$tree/low/A.h"
               expect='low/A.h (layer low) includes high/sub/, layer high, which low does not build on' ;;
    sub-climb) echo '  #  include "high/sub/Top.h"' >"$tree/low/deep/A.cpp"
               expect='low/deep/A.cpp (layer low) includes high/sub/, layer high, which low does not build on' ;;
    nowhere)   echo '#include "nowhere/X.h"' >"$tree/high/A.h"
               expect='high/A.h (layer high) includes nowhere/, which belongs to no layer' ;;
    public-climb) echo '#include <sonvey/high/sub/Top.h>' >"$tree/low/A.h"
               expect='low/A.h (layer low) includes high/sub/, layer high, which low does not build on' ;;
    *) echo "unknown case $case" >&2; exit 2 ;;
esac
status=0
out="$(cmake -S "$root/tests/cmake/layers" -B "$scratch/build-$case" -DSONVEY_ROOT="$root" -DLAYERS_TREE="$tree" 2>&1)" \
    || status=$?
if [[ -z "$expect" ]]; then
    (( status == 0 )) || { echo "$out"; echo "FAIL: the configure step refused a tree that keeps the layer order"; exit 1; }
else
    (( status != 0 )) || { echo "$out"; echo "FAIL: the configure step passed a tree that breaks the layer order"; exit 1; }
    # CMake folds long messages; compare with the white space squeezed.
    flat="$(tr -s ' \n' ' ' <<<"$out")"
    grep -qF "$expect" <<<"$flat" || { echo "$out"; echo "FAIL: the refusal does not say: $expect"; exit 1; }
fi
echo "ok: $case"
