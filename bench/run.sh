#!/usr/bin/env bash
# Builds korvanel and its benchmarks in Release, installs the peers they are
# compared with (picocom, tio, GNU as for the 68HC11) when missing, and prints
# the table twice: on every core of the machine, then with everything pinned
# to two cores (taskset -c 0,1), the same targets for both. Each table has
# one row per figure, medians of runs taken in turns with their peers:
#   figure | Korvanel | peer or limit | ratio | target | pass/fail
# RUNS (default 5) sets the runs per figure (latency rounds are twice that,
# upload and capture runs three times), IDLE_RUNS (3) and IDLE_SECONDS
# (10) the idle CPU runs, JOBS the build's parallelism, CORES which tables
# (all, two or both; default both). Extra arguments go to the harness (e.g.
# --only burst,upload). Exits non-zero only when a row of a table says FAIL.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh picocom tio libvterm-dev binutils-m68hc1x
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKORVANEL_BENCH=ON -DKORVANEL_TESTS=OFF >/dev/null
cmake --build build-bench -j"${JOBS:-$(nproc)}" >/dev/null
runs=${RUNS:-5}
# Programs of the other parts print rows of their own for the same table.
rows_from=(--rows-from "build-bench/bench/bench_as11 build-bench $runs"
           --rows-from "build-bench/bench/board_bench build-bench ${IDLE_SECONDS:-10}")

table() {
  "$@" build-bench/bench/korvanel_bench --bin build-bench --runs "$runs" \
    --idle-runs "${IDLE_RUNS:-3}" --idle-seconds "${IDLE_SECONDS:-10}" "${rows_from[@]}" "${harness_args[@]}"
}

harness_args=("$@")
cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
echo "Measured $(date -u '+%Y-%m-%d %H:%M UTC') on ${cpu:-an unknown CPU}, $(nproc) cores, $(uname -sr)"
status=0
if [ "${CORES:-both}" != two ]; then
  echo; echo "All $(nproc) cores:"; echo
  table || status=1
fi
if [ "${CORES:-both}" != all ]; then
  echo; echo "Two cores (taskset -c 0,1):"; echo
  table taskset -c 0,1 || status=1
fi
exit "$status"
