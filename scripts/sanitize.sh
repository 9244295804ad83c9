#!/usr/bin/env bash
# Runs every test with the address and undefined-behaviour sanitizers
# (build-asan), then the serial tests, whose receive thread shares the ring
# with the foreground, with the thread sanitizer (build-tsan), and the fault
# tests there too: the whole program, receive thread and all, while devices
# go away and signals arrive, and the captured-program tests, whose reader
# thread shares a ring with the foreground. Any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

export ASAN_OPTIONS=abort_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKORVANEL_SANITIZE=address,undefined >/dev/null
cmake --build build-asan -j2
ctest --test-dir build-asan --output-on-failure -j2

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DKORVANEL_SANITIZE=thread >/dev/null
cmake --build build-tsan -j2
if [ -x build-tsan/tests/test_serial ]; then
  build-tsan/tests/test_serial
else
  echo "sanitize: no test_serial program to run under the thread sanitizer" >&2
  exit 1
fi
ctest --test-dir build-tsan --output-on-failure -j2 -R '[Ss]erial'
build-tsan/tests/test_faults
build-tsan/tests/test_platform --gtest_filter='Programs.*'
