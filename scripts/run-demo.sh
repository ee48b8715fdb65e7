#!/usr/bin/env bash
# README command 1: set up, build, and run a short load test (about 20 s)
# against the conferencing SDK's embedded service: 3 rooms of 2 users each,
# publishing H.264 video and PCM audio and subscribing to each other, with
# statistics every second and an HTML page of plots at the end.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
lumo_build build -DCMAKE_BUILD_TYPE=Release

bin="$LUMO_ROOT/build/bin"
run_dir="$LUMO_ROOT/build/demo"
seconds=${LUMO_DEMO_SECONDS:-20}
mkdir -p "$run_dir"
cd "$run_dir"

# The media, made once: a 10 s clip from ffmpeg's test sources (H.264 with
# B-frames and AAC, as an ordinary MP4 file), turned into the raw record file
# that lumobench replays by lumobench's own conversion run (it decodes the
# file and re-encodes its video; --media_convert_fast does it faster than
# playing speed), and 10 s of 16 kHz mono 16-bit PCM.
if [[ ! -s MP4ToRaw.h264.tmp ]]; then
  ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=640x480:rate=25 \
    -f lavfi -i sine=frequency=440:sample_rate=48000 -t 10 \
    -c:v libx264 -profile:v high -bf 2 -pix_fmt yuv420p -g 50 -b:v 600k -c:a aac clip.mp4
  echo "run-demo: converting clip.mp4 into the record file MP4ToRaw.h264.tmp"
  "$bin/lumobench" --media_file=clip.mp4 --media_convert_fast >convert.out 2>convert.err
  if [[ ! -s MP4ToRaw.h264.tmp ]]; then
    echo "run-demo: the conversion wrote no record file; see $run_dir/logs" >&2
    exit 1
  fi
fi
if [[ ! -s tone.pcm ]]; then
  ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=440 -t 10 \
    -ar 16000 -ac 1 -f s16le tone.pcm
fi

# The run's duration is counted in minutes; this short run is ended by
# SIGINT instead, which writes the report like the end of the duration.
echo "run-demo: load test for ${seconds} s, logs in $run_dir/logs"
"$bin/lumobench" --mcu=embedded --confnum=3 --user_count=2 --push_max_audios=1 --auto_max_subaudio=2 \
  --media_h264_file=MP4ToRaw.h264.tmp --media_pcm_file=tone.pcm --duration=1 \
  --statfreq=1 --html_report \
  >lumobench.out 2>lumobench.err &
pid=$!
sleep "$seconds"
kill -INT "$pid" 2>/dev/null || true
status=0
wait "$pid" || status=$?

report=$(ls -t report_file_*.txt 2>/dev/null | head -n 1 || true)
if [[ $status -ne 0 || -z $report ]]; then
  echo "run-demo: lumobench ended with status $status; see $run_dir/lumobench.err" >&2
  exit 1
fi
tr -d '\r' <"$report"
echo "run-demo: report written to $run_dir/$report"
# Beside the report, with its stem: the statistics over time (one row per user
# per second) and the HTML page with their plots.
stem=${report%.txt}
for file in "$stem.csv" "$stem.jsonl" "$stem.html"; do
  if [[ -s $file ]]; then
    echo "run-demo: statistics written to $run_dir/$file"
  else
    echo "run-demo: no $file (see $run_dir/logs/lumobench.INFO)" >&2
  fi
done
