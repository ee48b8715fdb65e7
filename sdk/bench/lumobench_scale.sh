#!/usr/bin/env bash
# CPU cost of lumobench against the embedded service at scale, side by side
# for two builds (this tree's and a reference one, e.g. an older commit):
# every build runs 100 rooms x 5 users and 200 rooms x 5 users at the same
# time, each run is measured over a steady window once all its users have
# joined, then ended with SIGINT so that it writes its report.
#
#   sdk/bench/lumobench_scale.sh NEW_BUILD REFERENCE_BUILD [WORK_DIR]
#
# A build is a build folder (bin/lumobench, bin/lumo_mkrecord, lib/). Settings
# from the environment: LUMO_SCALE_WINDOW_S (steady window, default 60),
# LUMO_SCALE_SIZES (default "100x5 200x5"), LUMO_SCALE_FLAGS (more lumobench
# flags, e.g. --join_interval_ms=100; a reference build without that flag
# ignores it),
# LUMO_SCALE_PERF=1 (also record where the CPU goes, with perf).
#
# Prints, per run: users, CPU-seconds per user-second, threads, and checks
# that both builds' reports have the same shape (rooms, users, their audio
# and video lines, every subscriber receiving video).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bench_media.sh"

new_build=$(cd "${1:?new build folder}" && pwd)
ref_build=$(cd "${2:?reference build folder}" && pwd)
work=${3:-$(mktemp -d /tmp/lumobench-scale.XXXXXX)}
window=${LUMO_SCALE_WINDOW_S:-60}
sizes=${LUMO_SCALE_SIZES:-"100x5 200x5"}
# An older reference build may not know the newer flags: gflags lets it
# ignore the ones named in --undefok.
extra="${LUMO_SCALE_FLAGS:-} --undefok=join_interval_ms"
perf_on=${LUMO_SCALE_PERF:-0}
mkdir -p "$work"
cd "$work"
echo "lumobench_scale: work folder $work"

make_bench_media "$new_build"

pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill -INT "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

# start <name> <build> <rooms> <users>: runs lumobench in folder <name>.
start() {
  local name=$1 build=$2 rooms=$3 users=$4
  rm -rf "$name" && mkdir -p "$name"
  (
    cd "$name"
    export LD_LIBRARY_PATH="$build/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
    # shellcheck disable=SC2086
    exec "$build/bin/lumobench" --mcu=embedded --confnum="$rooms" --user_count="$users" \
      --push_max_audios=1 --auto_max_subaudio="$users" --media_h264_file=../clip.record \
      --media_pcm_file=../tone.pcm --duration=60 $extra >out.txt 2>err.txt
  ) &
  pids+=($!)
  echo "$!" >"$name.pid"
}

joined() { cat "$1"/report_file_*.txt 2>/dev/null | grep -c "join success" || true; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# measure <name> <users>: waits for every join, then the steady window.
measure() {
  local name=$1 users=$2 pid
  pid=$(cat "$name.pid")
  while (($(joined "$name") < users)); do
    kill -0 "$pid" 2>/dev/null || { echo "$name: lumobench ended early" >&2; return 1; }
    sleep 2
  done
  sleep 10  # the last users' subscriptions settle
  local hz before after threads
  hz=$(getconf CLK_TCK)
  before=$(cpu_ticks "$pid")
  if [[ $perf_on == 1 ]] && command -v perf >/dev/null; then
    perf record -F 499 -g -p "$pid" -o "$name.perf" -- sleep "$window" >/dev/null 2>&1
  else
    sleep "$window"
  fi
  after=$(cpu_ticks "$pid")
  threads=$(awk '/^Threads:/ {print $2}' "/proc/$pid/status")
  awk -v n="$name" -v u="$users" -v t=$((after - before)) -v hz="$hz" -v w="$window" \
    -v th="$threads" 'BEGIN {
      cpu = t / hz
      printf "%-10s users=%5d cpu=%7.2f s in %d s  cpu%%=%6.2f  cpu_s/user_s=%.3e  users/core=%8.0f  threads=%d\n",
        n, u, cpu, w, 100 * cpu / w, cpu / (u * w), (cpu > 0 ? u * w / cpu : 0), th
    }' | tee -a results.txt
  kill -INT "$pid"
  # The report is written on the way out.
  while [[ -r /proc/$pid/stat ]] && [[ $(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null) != Z ]]; do
    sleep 1
  done
}

# shape <name>: the report's structure, numbers left out.
shape() {
  local report
  report=$(ls "$1"/report_file_*.txt | head -n 1)
  tr -d '\r' <"$report" | awk '
    /^\[conference:/ { rooms++ }
    /^\|--\[client:/ { clients++ }
    /^\|----\[audio\]/ { audio++ }
    /^\|----\[video\] recive:0B/ { silent++ }
    /^\|----\[video\]/ { video++ }
    END { printf "rooms=%d users=%d audio_lines=%d video_lines=%d users_without_video=%d\n",
            rooms, clients, audio, video, silent }'
}

# figures <name>: what the report says the users got, on average.
figures() {
  local report
  report=$(ls "$1"/report_file_*.txt | head -n 1)
  tr -d '\r' <"$report" | awk -F'[:,B]+' '
    /^\|----\[video\]/ { v += $2; vn++ }
    /^\|----\[audio\]/ { a += $2; an++ }
    { for (i = 1; i <= NF; i++) if ($i == "latency" && $(i + 1) > 0) late++ }
    END { printf "video received %.0f B/user, audio received %.0f B/user, lines with latency > 0 ms: %d\n",
            vn ? v / vn : 0, an ? a / an : 0, late }'
}

: >results.txt
for size in $sizes; do
  rooms=${size%x*}
  users=${size#*x}
  start "ref-$size" "$ref_build" "$rooms" "$users"
  start "new-$size" "$new_build" "$rooms" "$users"
done
for size in $sizes; do
  total=$((${size%x*} * ${size#*x}))
  measure "ref-$size" "$total" &
  measure "new-$size" "$total" &
done
wait
pids=()

status=0
echo
echo "reports:"
for size in $sizes; do
  ref=$(shape "ref-$size")
  new=$(shape "new-$size")
  echo "  ref-$size: $ref"
  echo "  new-$size: $new"
  echo "  ref-$size: $(figures "ref-$size")"
  echo "  new-$size: $(figures "new-$size")"
  [[ $ref == "$new" ]] || { echo "  $size: the reports differ in shape" >&2; status=1; }
done
echo
echo "results (also in $work/results.txt):"
sort results.txt
for size in $sizes; do
  awk -v s="$size" '
    $1 == "ref-" s { for (i = 1; i <= NF; i++) if ($i ~ /^cpu_s\/user_s=/) { split($i, a, "="); r = a[2] } }
    $1 == "new-" s { for (i = 1; i <= NF; i++) if ($i ~ /^cpu_s\/user_s=/) { split($i, a, "="); n = a[2] } }
    END { if (n > 0) printf "%s: reference / new CPU per user-second = %.2fx\n", s, r / n }' results.txt
done
if [[ $perf_on == 1 ]]; then
  echo "perf profiles: $work/*.perf (perf report -i FILE --no-children --sort comm,dso,symbol)"
fi
exit "$status"
