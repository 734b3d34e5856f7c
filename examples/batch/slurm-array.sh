#!/bin/bash
# A catalogue converted to MP3 by a Slurm job array: 16 workers, each taking its share of one manifest
# (--shard auto reads SLURM_ARRAY_TASK_ID with SLURM_ARRAY_TASK_MIN and SLURM_ARRAY_TASK_COUNT). The manifest,
# the inputs and OUTDIR are on a file system every node sees; the workers append to one results manifest.
#   sbatch slurm-array.sh MANIFEST OUTDIR
# Submit the same command again after a failure, a time-out or a preemption: -n skips every job whose output
# is complete, so only what is missing runs.
#SBATCH --job-name=sonvey-convert
#SBATCH --array=0-15
#SBATCH --cpus-per-task=2
#SBATCH --time=04:00:00
set -euo pipefail
manifest=${1:?usage: sbatch slurm-array.sh MANIFEST OUTDIR}
out=${2:?usage: sbatch slurm-array.sh MANIFEST OUTDIR}
mkdir -p "$out"
exec sonvey convert --manifest "$manifest" -d "$out" -t mp3 -b 192 -q \
    --shard auto -n --results "$out/results.jsonl" -j "${SLURM_CPUS_PER_TASK:-1}"
