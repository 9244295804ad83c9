#!/usr/bin/env bash
# Builds korvanel and its benchmarks in Release, installs the peers they are
# compared with (picocom, tio) when missing, runs every figure several times
# in this one run and prints one table of medians:
#   figure | Korvanel | peer or limit | ratio | target | pass/fail
# RUNS (default 5) sets the runs per figure, IDLE_RUNS (3) and IDLE_SECONDS
# (10) the idle CPU runs, JOBS the build's parallelism. Extra arguments go to
# the harness (e.g. --only burst,upload). Exits non-zero when a figure fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh picocom tio libvterm-dev binutils-m68hc1x
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKORVANEL_BENCH=ON -DKORVANEL_TESTS=OFF >/dev/null
cmake --build build-bench -j"${JOBS:-$(nproc)}" >/dev/null
cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
echo "Measured $(date -u '+%Y-%m-%d %H:%M UTC') on ${cpu:-an unknown CPU}, $(nproc) cores, $(uname -sr)"
echo
status=0
build-bench/bench/korvanel_bench --bin build-bench --runs "${RUNS:-5}" \
  --idle-runs "${IDLE_RUNS:-3}" --idle-seconds "${IDLE_SECONDS:-10}" "$@" || status=$?
build-bench/bench/bench_as11 build-bench "${RUNS:-5}" || status=1  # one more row of the table
build-bench/bench/board_bench build-bench "${IDLE_SECONDS:-10}" || status=1  # the board's three rows
exit "$status"
