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
  local status=${PIPESTATUS[0]}
  # The full output of every test, for the reasons of skipped ones.
  cp "$LUMO_ROOT/$dir/Testing/Temporary/LastTest.log" "$logs/$log.full" 2>/dev/null || true
  return "$status"
}

# count <log> <passed|failed|skipped>: the figures of CTest's summary. CTest
# counts a skipped test (GTEST_SKIP, or a test it did not run) among the
# passed ones and lists it under "did not run"; here passed leaves them out.
count() {
  awk -v want="$2" '/tests passed, [0-9]+ tests failed out of/ {
      failed = $(NF - 5); total = $NF
    }
    /^The following tests did not run:/ { listing = 1; next }
    listing && /^[[:space:]]+[0-9]+ - / { skipped++; next }
    { listing = 0 }
    END {
      if (want == "failed") print failed + 0
      else if (want == "skipped") print skipped + 0
      else print total - failed - skipped
    }' "$logs/$1"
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
threading='Thread|Stress|Concurren'
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
# The ThreadSanitizer tree builds only the test binaries that hold them (as
# the first tree lists them) and the programs tests start: the rest was built
# and run under the other sanitizers, and leaving it out saves about a sixth
# of the build. Everything when the list cannot be read.
threading_targets() {
  ctest --test-dir "$LUMO_ROOT/build-asan" --show-only=json-v1 -R "$threading" |
    python3 -c 'import json, os, sys
tests = json.load(sys.stdin)["tests"]
tree = os.path.realpath(sys.argv[1]) + os.sep
# Programs of the build tree only (a test may run a system tool, as the
# thread-annotation checks run clang++).
names = {os.path.basename(t["command"][0]) for t in tests
         if t.get("command") and os.path.realpath(t["command"][0]).startswith(tree)}
print(" ".join(sorted(n for n in names if not n.endswith("_NOT_BUILT"))))' "$LUMO_ROOT/build-asan"
}
targets=$(threading_targets) || targets=""
cmake -S "$LUMO_ROOT" -B "$LUMO_ROOT/build-tsan" -DLUMO_SANITIZE=thread
if [[ -n $targets ]]; then
  # shellcheck disable=SC2086 # one word per target
  cmake --build "$LUMO_ROOT/build-tsan" -j"$jobs" --target $targets lumobench lumo_mkrecord clipdeck_play
else
  cmake --build "$LUMO_ROOT/build-tsan" -j"$jobs"
fi
run_ctest build-tsan tsan.log -R "$threading" || status=1

# Fuzzers: a clang build of the whole tree under ASan+UBSan (so that clang
# compiles every source, and its thread-safety analysis checks every lock),
# then the libFuzzer programs, each run from its seeds (regression inputs
# among them) for LUMO_FUZZ_SECONDS (20 by default).
CC=clang CXX=clang++ cmake -S "$LUMO_ROOT" -B "$LUMO_ROOT/build-fuzz" \
  -DLUMO_SANITIZE=address,undefined -DLUMO_FUZZ=ON
cmake --build "$LUMO_ROOT/build-fuzz" -j"$(nproc)"
run_ctest build-fuzz fuzz.log -R '^Fuzz[.]' || status=1

total() {
  local sum=0 log
  for log in asan.log janus.log tsan.log fuzz.log; do sum=$((sum + $(count "$log" "$1"))); done
  echo "$sum"
}
# skip_reasons: each reason a test gave for skipping (the line after
# GoogleTest's "file:line: Skipped"), once, with how many tests gave it.
skip_reasons() {
  cat "$logs"/*.log.full 2>/dev/null |
    awk 'reason { if ($0 != "") { print; reason = 0 }; next }
         /: Skipped$/ { reason = 1 }' | sort | uniq -c | sort -rn |
    awk '{ n = $1; $1 = ""; printf "  %d skipped:%s\n", n, $0 }'
}
if [[ ! -d $LUMO_ROOT/../shared/data ]]; then
  echo "note: $LUMO_ROOT/../shared/data is missing: the tests that play its media skip"
fi
skip_reasons
# All four runs together, in the plain form "N passed, N failed, N skipped".
echo "sanitizers: $(total passed) passed, $(total failed) failed, $(total skipped) skipped"
exit "$status"
