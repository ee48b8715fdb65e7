#!/bin/bash
# One lumobench test split over a Slurm job array: one shard per task, all
# starting their ramps at one time computed once at submission, and a merge
# job that runs when every task has ended (--dependency=afterany), whatever
# their outcome, and whose exit status is the test's verdict.
#
# Submit from a login node, in a folder every node sees:
#   deploy/slurm/lumobench.sbatch [LUMOBENCH FLAGS...]
# for example
#   LUMO_SHARDS=3 deploy/slurm/lumobench.sbatch --mcu=janus://10.0.0.5 --confnum=30 \
#     --user_count=4 --media_h264_file=$PWD/clip.record --duration=5
# Environment: LUMO_SHARDS (tasks, default 3), LUMO_RESULTS (shared results
# folder, default ./lumobench-results), LUMO_START_LEAD_S (seconds from the
# submission to the common start, default 60), LUMO_BIN (folder of lumobench
# and lumo_merge, default: found on PATH), LUMO_SBATCH_OPTIONS (more sbatch
# options for both jobs, for example "--partition=load --account=perf").
# It prints the two job ids; the merged report is LUMO_RESULTS/merged.*.
#
# Inside the jobs the same file runs a shard (an array task) or the merge
# (LUMO_ROLE=merge).
#SBATCH --job-name=lumobench
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
#SBATCH --output=lumobench-%A_%a.out
set -euo pipefail

bin=${LUMO_BIN:-}
tool() { if [[ -n "$bin" ]]; then echo "$bin/$1"; else command -v "$1"; fi; }
results=${LUMO_RESULTS:-$PWD/lumobench-results}

if [[ "${LUMO_ROLE:-}" == merge ]]; then
  shopt -s nullglob
  summaries=("$results"/shard-*/*.summary.json)
  shopt -u nullglob
  if ((${#summaries[@]} == 0)); then
    echo "lumobench.sbatch: no shard left a summary in $results" >&2
    exit 1
  fi
  exec "$(tool lumo_merge)" "${summaries[@]}" --shards "$LUMO_SHARDS" --output "$results/merged"
fi

if [[ -n "${SLURM_ARRAY_TASK_ID:-}" ]]; then
  if [[ -z "${LUMO_START_AT:-}" ]]; then
    echo "lumobench.sbatch: LUMO_START_AT is not set; submit with this script" >&2
    exit 255
  fi
  folder="$results/shard-$SLURM_ARRAY_TASK_ID"
  mkdir -p "$folder"
  cd "$folder"
  exec "$(tool lumobench)" --shard=auto --start_at="$LUMO_START_AT" "$@"
fi

if [[ -n "${SLURM_JOB_ID:-}" ]]; then
  echo "lumobench.sbatch: run it as a script on the login node, not with sbatch" >&2
  exit 255
fi

# Submission: check the flags here first, so that a mistake costs no job.
shards=${LUMO_SHARDS:-3}
lead=${LUMO_START_LEAD_S:-60}
[[ "$shards" =~ ^[1-9][0-9]*$ ]] || { echo "lumobench.sbatch: LUMO_SHARDS=$shards" >&2; exit 255; }
[[ "$lead" =~ ^[0-9]+$ ]] || { echo "lumobench.sbatch: LUMO_START_LEAD_S=$lead" >&2; exit 255; }
start_at=$((($(date +%s) + lead) * 1000))
mkdir -p "$results"
results=$(cd "$results" && pwd)
mkdir -p "$results/shard-0"
(cd "$results/shard-0" && "$(tool lumobench)" --check_flags --shard="0/$shards" --start_at="$start_at" \
  "$@" > /dev/null)
export LUMO_START_AT=$start_at LUMO_SHARDS=$shards LUMO_RESULTS=$results LUMO_BIN=$bin
# shellcheck disable=SC2086 # the options are words
array=$(sbatch --parsable ${LUMO_SBATCH_OPTIONS:-} --array="0-$((shards - 1))" \
  --chdir="$results" --export=ALL "$0" "$@")
array=${array%%;*}
# shellcheck disable=SC2086
merge=$(sbatch --parsable ${LUMO_SBATCH_OPTIONS:-} --dependency="afterany:$array" \
  --job-name=lumobench-merge --chdir="$results" --output="$results/merge-%j.out" \
  --export=ALL,LUMO_ROLE=merge "$0")
merge=${merge%%;*}
echo "lumobench.sbatch: shards job $array (tasks 0-$((shards - 1))), merge job $merge," \
  "start at $start_at ms ($(date -u -d "@$((start_at / 1000))" +%FT%TZ)), results in $results"
