#!/usr/bin/env bash
# run_fuzzer.sh FUZZER SEEDS: runs every seed (the regression inputs among
# them), then new inputs from them for LUMO_FUZZ_SECONDS (20 by default),
# with a fixed seed so that a short run explores the same inputs each time.
# A crash fails the run; its input is kept beside the fuzzer and should be
# added to SEEDS as a regression input once fixed.
set -uo pipefail
fuzzer=$1
seeds=$2
seconds=${LUMO_FUZZ_SECONDS:-20}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
crashes="$fuzzer-crashes"
mkdir -p "$work/corpus" "$crashes"
[[ -d $seeds ]] || { echo "no seed corpus: $seeds" >&2; exit 1; }
"$fuzzer" -seed=1 -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
  -print_final_stats=1 -artifact_prefix="$crashes/" "$work/corpus" "$seeds" 2>"$work/log"
status=$?
grep -E '^(stat::number_of_executed_units|stat::new_units_added|Done|#[0-9]+.*DONE)' "$work/log"
if [[ $status -ne 0 ]]; then
  tail -n 60 "$work/log"
  echo "$(basename "$fuzzer") failed; the input is in $crashes/" >&2
fi
exit "$status"
