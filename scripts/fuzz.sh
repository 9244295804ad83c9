#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs each one for
# the given number of seconds (default 30) on a scratch copy of its seed
# corpus, so the checked-in seeds stay as they are. A crash leaves its input in
# build-fuzz/artifacts/ and makes the script fail after all targets have run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
# clang 16: the first Debian clang that compiles std::source_location with GCC 12's library.
scripts/deps.sh clang-16 libclang-rt-16-dev

CC=clang-16 CXX=clang++-16 cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKORVANEL_FUZZ=ON -DKORVANEL_TESTS=OFF >/dev/null
targets=()
for source in fuzz/*.cpp; do targets+=("fuzz_$(basename "$source" .cpp)"); done
cmake --build build-fuzz -j2 --target "${targets[@]}"

mkdir -p build-fuzz/artifacts  # named absolutely: the targets change directory
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=()
for target in "${targets[@]}"; do
  name=${target#fuzz_}
  mkdir -p "$scratch/$name"
  [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$scratch/$name/"
  echo "== $target: ${seconds}s"
  # -timeout: one input may not take longer than this; -rss_limit_mb: nor grow past this.
  if build-fuzz/fuzz/"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -max_len=4096 -print_final_stats=1 -artifact_prefix="$PWD/build-fuzz/artifacts/$name-" \
       "$scratch/$name" >"$scratch/$name.log" 2>&1; then
    grep -E '^stat::number_of_executed_units|^Done' "$scratch/$name.log" || true
  else
    failed+=("$target")
    tail -n 60 "$scratch/$name.log"
  fi
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzzing found faults in: ${failed[*]} (inputs in build-fuzz/artifacts/)"
  exit 1
fi
echo "fuzzing: ${#targets[@]} targets clean for ${seconds}s each"
