#!/bin/bash
# A catalogue converted to MP3 by GNU parallel over ssh: 8 shards of one manifest, 4 at a time on each of
# two hosts, every host seeing the shared folder at the same path. Each shard is named by its number, 0 to
# 7, so which host or slot runs it does not matter; a shard that fails is run again (--retries), and -n
# skips the jobs it had finished. (To take the number from GNU parallel instead: `seq 8 | parallel -N0 ...
# --shard auto/8`, which reads PARALLEL_SEQ.)
#   bash parallel.sh MANIFEST OUTDIR [HOSTS]
set -euo pipefail
manifest=${1:?usage: parallel.sh MANIFEST OUTDIR [HOSTS]}
out=${2:?usage: parallel.sh MANIFEST OUTDIR [HOSTS]}
hosts=${3:-host1,host2}
shards=8
mkdir -p "$out"
seq 0 $((shards - 1)) | parallel -j 4 -S "$hosts" --wd "$PWD" --retries 3 \
    sonvey convert --manifest "$manifest" -d "$out" -t mp3 -b 192 -q \
    --shard "{}/$shards" -n --results "$out/results.jsonl"
