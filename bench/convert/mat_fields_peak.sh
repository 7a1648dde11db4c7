#!/usr/bin/env bash
# Wall time and peak memory of the whole process tree (the reading child
# included) of reading MATLAB waveStruct files whose waveform sits beside
# other fields, or is shared: the cases of tests/data/mat/make_reference_cases.py
# at full size, read by kelvo-convert-bench (mat-wavegen, no output). Given a
# second build, its tool reads the same files in a "before" column. The
# waveforms hold 1,000 samples, so the goal of each is 512 MB (four times
# the complex-double data plus 512 MB).
#
#   bench/convert/mat_fields_peak.sh [build folder to compare with]
#
# Environment: KELVO_CONVERT_BENCH, PYTHON (see common.sh)
set -euo pipefail

before="${1:-}"
source "$(dirname "$0")/common.sh"

require_tools "$direct"
if [[ -n "$before" ]]; then
  require_tools "$before/bench/kelvo-convert-bench"
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cases=(
  "cells 20000" "cells 100000" "nested 16" "nested 31" "nested 40"
  "bytes 300000000" "bytes5 300000000" "shared 128" "sharedcells 128" "sharedcells+cell 128"
)
printf '%-24s %-40s %s\n' "case" "after" "${before:+before}"
for entry in "${cases[@]}"; do
  read -r kind n <<<"$entry"
  file="$work/$kind-$n.mat"
  "$python" "$root/tests/data/mat/make_reference_cases.py" "$kind" "$file" "$n"
  after=$("$python" "$root/bench/convert/tree_peak.py" "$direct" mat-wavegen "$file" none -)
  earlier=""
  if [[ -n "$before" ]]; then
    earlier=$("$python" "$root/bench/convert/tree_peak.py" "$before/bench/kelvo-convert-bench" mat-wavegen "$file" none -)
  fi
  printf '%-24s %-40s %s\n' "$kind $n" "$after" "$earlier"
  rm -f "$file"
done
