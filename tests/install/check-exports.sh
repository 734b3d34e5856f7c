#!/usr/bin/env bash
# check-exports.sh LIBRARY STORED_LIST
# Compares what LIBRARY exports (nm -D --defined-only --demangle: each name once, with its version) with the
# stored list, and prints the difference. A new export is a reviewed change: the list is updated with it.
set -euo pipefail
library="$1"
stored="$2"
exported="$(nm -D --defined-only --demangle "$library" | sed -E 's/^[0-9a-fA-F]+ [A-Za-z] //' | LC_ALL=C sort -u)"
if ! difference="$(diff -u --label stored --label exported "$stored" - <<<"$exported")"; then
    echo "FAIL: $(basename "$library") exports other symbols than $stored lists (- stored only, + exported only):"
    echo "$difference"
    echo "If the change is meant, review it and store the new list:"
    echo "  nm -D --defined-only --demangle $library | sed -E 's/^[0-9a-fA-F]+ [A-Za-z] //' | LC_ALL=C sort -u >$stored"
    exit 1
fi
echo "$(wc -l <<<"$exported") exported symbols, as stored"
