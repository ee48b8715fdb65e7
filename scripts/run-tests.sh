#!/usr/bin/env bash
# README command 2: set up, then build and run every test under
# AddressSanitizer + UndefinedBehaviorSanitizer, and the threading tests
# under ThreadSanitizer, each in a build folder of its own.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
jobs=$(nproc)
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

# run_ctest <build folder> <log name> [ctest options...]
run_ctest() {
  local dir=$1 log=$2
  shift 2
  ctest --test-dir "$LUMO_ROOT/$dir" -j"$jobs" --output-on-failure --timeout 900 "$@" \
    2>&1 | tee "$logs/$log"
  return "${PIPESTATUS[0]}"
}

# count <log> <passed|failed>: the figures of CTest's summary line.
count() {
  awk -v want="$2" '/tests passed, [0-9]+ tests failed out of/ {
      failed = $(NF - 5); total = $NF
    }
    END { print (want == "failed") ? failed + 0 : total - failed }' "$logs/$1"
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
lumo_build build-asan -DLUMO_SANITIZE=address,undefined
status=0
run_ctest build-asan asan.log -E 'Janus' || status=1
# The Janus tests each start a real server and load it over WebRTC: one at a
# time, so that their timing does not depend on the rest of the suite.
jobs=1 run_ctest build-asan janus.log -R 'Janus' || status=1

# Threading tests are the suites whose names say so (Thread, Stress, Concurrency).
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
lumo_build build-tsan -DLUMO_SANITIZE=thread
run_ctest build-tsan tsan.log -R 'Thread|Stress|Concurren' || status=1

passed=$(($(count asan.log passed) + $(count janus.log passed) + $(count tsan.log passed)))
failed=$(($(count asan.log failed) + $(count janus.log failed) + $(count tsan.log failed)))
# Both runs together, in the plain form "N passed, N failed".
echo "sanitizers: $passed passed, $failed failed"
exit "$status"
