#!/usr/bin/env bash
# README command 2: set up, then build and run every test under
# AddressSanitizer + UndefinedBehaviorSanitizer, and the threading tests
# under ThreadSanitizer, each in a build folder of its own.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
jobs=$(nproc)

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
lumo_build build-asan -DLUMO_SANITIZE=address,undefined
ctest --test-dir "$LUMO_ROOT/build-asan" -j"$jobs" --output-on-failure --timeout 900

# Threading tests are the suites whose names say so (Thread, Stress, Concurrency).
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
lumo_build build-tsan -DLUMO_SANITIZE=thread
ctest --test-dir "$LUMO_ROOT/build-tsan" -j"$jobs" --output-on-failure --timeout 900 \
  -R 'Thread|Stress|Concurren'
