#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under ASan/UBSan and runs each for a
# bounded time ($1 seconds, default 20) on its committed seed corpus.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-20}"
dir="$root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKELVO_SANITIZE=ON -DKELVO_BUILD_FUZZ=ON -DKELVO_BUILD_TESTS=OFF -DKELVO_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)"
shopt -s nullglob
targets=("$dir"/fuzz/fuzz_*)
if ((${#targets[@]} == 0)); then
  echo "no fuzz targets"
  exit 0
fi
for target in "${targets[@]}"; do
  name="$(basename "$target")"
  name="${name#fuzz_}"
  corpus="$root/fuzz/corpus/$name"
  work="$(mktemp -d)"
  echo "-- fuzzing $name for ${seconds}s"
  # New inputs go to a scratch folder so the committed corpus stays as it is.
  if ! (cd "$work" && ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
    "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=0 \
    "$work" "$corpus" >"$work.log" 2>&1); then
    tail -n 60 "$work.log"
    rm -rf "$work" "$work.log"
    echo "fuzz target $name failed"
    exit 1
  fi
  tail -n 2 "$work.log"
  rm -rf "$work" "$work.log"
done
