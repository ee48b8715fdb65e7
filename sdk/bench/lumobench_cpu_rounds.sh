#!/usr/bin/env bash
# Whole-process CPU of lumobench against the embedded service, two builds
# side by side: each round starts one run of each build at the same time
# (which one first alternates), with the same flags, for a fixed wall time
# from start to SIGINT (joins included), and reads the process's user and
# system time from /usr/bin/time. Several rounds, because the machine is
# shared and noisy.
#
#   sdk/bench/lumobench_cpu_rounds.sh NEW_BUILD REFERENCE_BUILD [WORK_DIR]
#
# Settings from the environment: LUMO_CPU_ROUNDS (default 3), LUMO_CPU_SECONDS
# (default 150), LUMO_CPU_ROOMS and LUMO_CPU_USERS (default 40 and 5).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bench_media.sh"

new_build=$(cd "${1:?new build folder}" && pwd)
ref_build=$(cd "${2:?reference build folder}" && pwd)
work=${3:-$(mktemp -d /tmp/lumobench-cpu.XXXXXX)}
rounds=${LUMO_CPU_ROUNDS:-3}
seconds=${LUMO_CPU_SECONDS:-150}
rooms=${LUMO_CPU_ROOMS:-40}
users=${LUMO_CPU_USERS:-5}
mkdir -p "$work"
cd "$work"
echo "lumobench_cpu_rounds: work folder $work"

make_bench_media "$new_build"

# run <name> <build>: one run in folder <name>; prints its CPU.
run() {
  local name=$1 build=$2
  rm -rf "$name" && mkdir -p "$name"
  (
    cd "$name"
    # timeout sends SIGINT to the whole group: lumobench writes its report.
    LD_LIBRARY_PATH="$build/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
      timeout -s INT "$seconds" /usr/bin/time -f "%U %S %e" -o time.txt \
      "$build/bin/lumobench" --mcu=embedded --confnum="$rooms" --user_count="$users" \
      --push_max_audios=1 --auto_max_subaudio="$users" --media_h264_file=../clip.record \
      --media_pcm_file=../tone.pcm --duration=60 >out.txt 2>err.txt || true
    local joined
    joined=$(cat report_file_*.txt 2>/dev/null | grep -c "join success" || true)
    awk -v n="$name" -v j="$joined" '{
      printf "%-8s cpu=%.2f s (user %.2f, system %.2f) wall=%.1f s cores=%.4f joined=%s\n",
        n, $1 + $2, $1, $2, $3, ($1 + $2) / $3, j }' time.txt
  )
}

: >results.txt
for round in $(seq 1 "$rounds"); do
  if ((round % 2)); then
    run "ref-$round" "$ref_build" >>results.txt &
    run "new-$round" "$new_build" >>results.txt &
  else
    run "new-$round" "$new_build" >>results.txt &
    run "ref-$round" "$ref_build" >>results.txt &
  fi
  wait
done
sort results.txt
awk -v rounds="$rounds" '{ split($2, c, "="); cpu[$1] = c[2] }
  END { for (r = 1; r <= rounds; r++)
          if (cpu["new-" r] > 0) printf "round %d: reference / new CPU = %.2fx\n", r, cpu["ref-" r] / cpu["new-" r] }' \
  results.txt
