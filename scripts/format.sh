#!/usr/bin/env bash
# Lays out every C++ file that git tracks as .clang-format says (clang-format 14), or with --check only lists
# the files that differ and exits 1 when any does (CI runs it so). The QCELP-13K material is kept as it was
# given (tests/platform/qcelp/material/).
#
# Usage: format.sh [--check]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.inc' '*.c' ':!:tests/platform/qcelp/material/*')
if [[ "${1:-}" == "--check" ]]; then
    mapfile -t differing < <(clang-format-14 --dry-run "${files[@]}" 2>&1 | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning:.*/\1/p' | sort -u)
    if (( ${#differing[@]} > 0 )); then
        echo "format: ${#differing[@]} file(s) differ from .clang-format (bash scripts/format.sh lays them out):"
        printf '  %s\n' "${differing[@]}"
        exit 1
    fi
    echo "format: ${#files[@]} files as .clang-format lays them out"
else
    clang-format-14 -i "${files[@]}"
fi
