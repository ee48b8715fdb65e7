#!/bin/bash
# Starts one lumobench test on a Kubernetes cluster: the shards' Indexed Job
# with a start time computed once here (LEAD seconds from now, default 60)
# and passed to every pod, and the merge Job that waits for their summaries.
#   deploy/kubernetes/run.sh [LEAD_SECONDS]
# Before the first run: the image (deploy/Containerfile), the results volume
# (kubectl apply -f deploy/kubernetes/results-pvc.yaml) and the media
# (kubectl create configmap lumobench-media --from-file=clip.record
# --from-file=tone.pcm).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
lead=${1:-60}
[[ "$lead" =~ ^[0-9]+$ ]] || { echo "run.sh: LEAD_SECONDS=$lead is not a number" >&2; exit 2; }
start_at=$((($(date +%s) + lead) * 1000))
run=run-$start_at
for manifest in shards-job.yaml merge-job.yaml; do
  echo "---"
  sed -e "s/@RUN@/$run/g" -e "s/@START_AT@/$start_at/g" "$here/$manifest"
done | kubectl apply -f -
echo "run.sh: run $run starts at $start_at ms; merged report in the results volume at" \
  "$run/merged.summary.json; verdict: kubectl wait --for=condition=complete job/lumobench-merge-$run"
