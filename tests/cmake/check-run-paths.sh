#!/bin/bash
# Every program and library the build made finds its libraries through paths relative to itself: no entry of
# a run path is empty (the loader reads an empty entry as the working directory, so a library of that name
# there would be loaded in place of ours or the system's) and none names a folder outside the binary's own
# tree. Usage: check-run-paths.sh BUILD_DIR
set -euo pipefail
build=$1
checked=0
bad=0
while IFS= read -r -d '' f; do
  head -c 4 "$f" | grep -q $'\x7fELF' || continue
  path=$(readelf -d "$f" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]$/\2/p')
  [[ -n "$path" ]] || continue
  checked=$((checked + 1))
  IFS=: read -r -a entries <<<"$path:"
  # A trailing ':' leaves one empty field after the split above; any other empty field is an empty entry.
  if [[ "$path" == *: || "$path" == :* || "$path" == *::* ]]; then
    echo "empty run path entry in $f: [$path]"; bad=1; continue
  fi
  for e in "${entries[@]}"; do
    [[ -z "$e" || "$e" == '$ORIGIN'* ]] || { echo "run path entry not relative to the binary in $f: $e"; bad=1; }
  done
done < <(find "$build/bin" "$build/lib" -maxdepth 2 -type f -print0)
((checked > 0)) || { echo "no binary with a run path under $build/bin and $build/lib"; exit 1; }
((bad == 0)) || exit 1
echo "$checked binaries: run paths relative to themselves, no empty entry"
