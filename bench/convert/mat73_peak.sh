#!/usr/bin/env bash
# Peak memory of the whole process tree (the program and the child that reads
# a MAT 7.3 file, sampled by tree_peak.py) while the engine tool converts MAT
# 7.3 files of unusual but valid chunk layouts to IQBin, against the goal of
# four times their complex-double data plus 512 MB; two files whose chunks
# are far larger than their data, which are refused; and waveStructs whose
# 1,000-sample waveform sits beside large, many or nested fields (a compressed
# level 5 file among them), or whose waveform or cells name one dataset many
# times. Given a second build, its engine tool runs the same conversions in a
# "before" column.
#
#   bench/convert/mat73_peak.sh [build folder to compare with]
#
# Environment: KELVO_ENGINE_BENCH, PYTHON (see common.sh)
set -euo pipefail

before="${1:-}"
source "$(dirname "$0")/common.sh"
require_tools "$engine"
[[ -z "$before" ]] || require_tools "$before/bench/kelvo-engine-bench"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
script="$root/tests/data/mat/make_chunked_waves.py"

# measure TOOL FILE: "<Pss MB> <seconds> <result>" of one conversion.
measure() {
  local line status message
  "$python" "$root/bench/convert/tree_peak.py" "$1" convert "$2" 0 "$work/out.iqbin" 0 >"$work/run.log" 2>&1
  line=$(tail -n 1 "$work/run.log")
  read -r _ pss seconds status <<<"$line"
  message=$(grep -m1 '^error: ' "$work/run.log" | cut -c8-44 || true)
  rm -f "$work/out.iqbin"
  echo "$pss $seconds $([[ "$status" == 0 ]] && echo converted || echo "refused: $message...")"
}

printf '%-30s %9s %8s  %-9s %s\n' "file" "data MB" "goal MB" "" "peak Pss MB, seconds, result"
# row LABEL DATA-MB FILE
row() {
  local label="$1" data_mb="$2" file="$3" goal=$(( 4 * $2 + 512 ))
  if [[ -n "$before" ]]; then
    printf '%-30s %9s %8s  %-9s %s\n' "$label" "$data_mb" "$goal" "before" "$(measure "$before/bench/kelvo-engine-bench" "$file")"
    label=""
  fi
  printf '%-30s %9s %8s  %-9s %s\n' "$label" "$([[ -z "$label" ]] || echo "$data_mb")" \
    "$([[ -z "$label" ]] || echo "$goal")" "after" "$(measure "$engine" "$file")"
}

# case LAYOUT SAMPLES [COLUMNS]: a file of make_chunked_waves.py, measured.
case_row() {
  local file="$work/$1.mat"
  "$python" "$script" "$1" "$file" "$2"
  row "$1 $2" $(( ($2 * 16 * ${3:-1} + 500000) / 1000000 )) "$file"
  rm -f "$file"
}

case_row grown 3000000
case_row one_chunk 20000000
case_row cell_one_chunk 16000000
case_row cell_small_chunks 100000
case_row small_chunks 524288
case_row table 200000 2
case_row matrix 100000 2

# Four samples in one deflated chunk of 2^27 samples (2 GiB), and of 2^21
# (the committed fixture): refused before anything is unpacked.
(cd "$root/tests/data/mat" &&
  "$python" -c 'import sys, make_hdf5_fixtures as m; m.write_big_chunk(sys.argv[1], 2 ** 27)' "$work/chunk_2gib.mat")
row "4 samples, 2 GiB chunk" 0 "$work/chunk_2gib.mat"
row "4 samples, 32 MiB chunk" 0 "$root/tests/data/mat/h5py_edge/wave_big_chunk.mat"

# reference_row CASE N: a file of make_reference_cases.py, measured; its
# waveform holds 1,000 samples.
reference_row() {
  local file="$work/$1.mat"
  "$python" "$root/tests/data/mat/make_reference_cases.py" "$1" "$file" "$2"
  row "$1 $2" 0 "$file"
  rm -f "$file"
}

reference_row cells 20000
reference_row cells 100000
reference_row cells+cell 10000
reference_row cells+cell 100000
reference_row nested 16
reference_row nested 31
reference_row nested 40
reference_row bytes 300000000
reference_row bytes+cell 300000000
reference_row bytes1 300000000
reference_row bytes5 300000000
reference_row shared 128
reference_row sharedcells 128
reference_row sharedcells+cell 128
