#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under ASan/UBSan and runs each for a
# bounded time ($1 seconds, default 20) on its committed seed corpus. The
# inputs that made a target fail (crash-*, leak-*, timeout-*, oom-* files) and
# its log are kept in build-fuzz/artifacts/<target>/.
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
  # What this target's last failing run left; emptied at each run.
  artifacts="$dir/artifacts/$name"
  rm -rf "$artifacts"
  work="$(mktemp -d)"
  echo "-- fuzzing $name for ${seconds}s"
  # New inputs go to a scratch folder so the committed corpus stays as it is;
  # the inputs that fail go to the artifacts folder.
  mkdir -p "$artifacts"
  if ! (cd "$work" && ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
    "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=0 \
    -artifact_prefix="$artifacts/" "$work" "$corpus" >"$work.log" 2>&1); then
    tail -n 60 "$work.log"
    mv "$work.log" "$artifacts/fuzz.log"
    rm -rf "$work"
    echo "fuzz target $name failed; kept:"
    find "$artifacts" -type f | sort | sed 's/^/  /'
    echo "run one input again with: $target <file>"
    exit 1
  fi
  tail -n 2 "$work.log"
  rm -rf "$work" "$work.log"
  # A run that passed may still have noted a slow input.
  if [[ -n "$(ls -A "$artifacts")" ]]; then
    echo "kept:"
    find "$artifacts" -type f | sort | sed 's/^/  /'
  else
    rmdir "$artifacts"
  fi
done
