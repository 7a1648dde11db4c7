#!/usr/bin/env bash
# Peak resident memory of the binary conversions through the engine's worker
# thread (kelvo-engine-bench), against the goal of the samples plus 32 MB,
# beside numpy reading and writing the same bytes. Given a second build, its
# tools run the same conversions in a "before" column and every output of
# the two builds is compared byte for byte (the time of writing in SIQ and
# R&S wv headers left out).
#
#   bench/convert/peak.sh [sample count] [build folder to compare with]   (default 10000000)
#
# Environment: KELVO_CONVERT_BENCH, KELVO_ENGINE_BENCH, PYTHON (see common.sh)
set -euo pipefail

count="${1:-10000000}"
before="${2:-}"
source "$(dirname "$0")/common.sh"

require_tools "$direct" "$engine"
if [[ -n "$before" ]]; then
  require_tools "$before/bench/kelvo-convert-bench" "$before/bench/kelvo-engine-bench"
fi
if [[ ! "$count" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [sample count] [build folder to compare with]" >&2
  exit 2
fi

make_input "$count"
"$direct" iqbin "$work/input.iqbin" siq "$work/input.siqh"
"$direct" iqbin "$work/input.iqbin" wv "$work/input.wv"
goal_mb=$(( data_mb + 32 ))

# peak COMMAND...: the peak resident memory of one run, in MB.
peak() {
  if ! /usr/bin/time -f "%M" -o "$work/time" "$@" >"$work/run.log" 2>&1; then
    echo "FAILED: $* ($(tail -n 3 "$work/run.log"))" >&2
    exit 1
  fi
  echo $(( ($(tail -n 1 "$work/time") + 500) / 1000 ))
}

# same FILE-A FILE-B: whether two outputs hold the same bytes, apart from the
# time of writing that SIQ headers (FileDateTime) and R&S wv files (DATE) hold.
same() {
  "$python" - "$1" "$2" <<'EOF'
import re, sys
def content(path):
    data = open(path, "rb").read()
    data = re.sub(rb"^FileDateTime:[^\r\n]*", b"", data, count=1, flags=re.M) if path.endswith(".siqh") else data
    return re.sub(rb"\{DATE:[^}]*\}", b"", data, count=1) if path.endswith(".wv") else data
sys.exit(0 if content(sys.argv[1]) == content(sys.argv[2]) else 1)
EOF
}

printf 'samples: %d (%d MB of sample data; memory goal: data + 32 MB = %d MB), peak resident memory\n' \
  "$count" "$data_mb" "$goal_mb"
if [[ -n "$before" ]]; then
  printf '%-34s %10s %10s %6s  %s\n' "conversion" "before MB" "after MB" "goal" "outputs"
else
  printf '%-34s %10s %6s\n' "conversion" "MB" "goal"
fi

# row LABEL OUTPUT-EXTENSION TOOL-ARGUMENTS...: one conversion by the engine
# tool (or, with the first argument "direct", by the direct tool); the argument
# @OUT@ stands for the output file.
row() {
  local label="$1" ext="$2"
  shift 2
  local kind=engine
  if [[ "$1" == direct ]]; then
    kind=direct
    shift
  fi
  local args=("$@") tool after before_mb="" verdict=""
  [[ "$kind" == direct ]] && tool="$direct" || tool="$engine"
  after=$(peak "$tool" "${args[@]/#@OUT@/$work/after.$ext}")
  if [[ -n "$before" ]]; then
    [[ "$kind" == direct ]] && tool="$before/bench/kelvo-convert-bench" || tool="$before/bench/kelvo-engine-bench"
    before_mb=$(peak "$tool" "${args[@]/#@OUT@/$work/before.$ext}")
    verdict="-"
    if [[ "$ext" != none ]]; then
      verdict="same bytes"
      for part in "$ext" $([[ "$ext" == siqh ]] && echo siqd); do
        same "$work/before.$part" "$work/after.$part" || verdict="DIFFERENT"
      done
    fi
  fi
  local meets=$([[ "$after" -le "$goal_mb" ]] && echo ok || echo OVER)
  if [[ -n "$before" ]]; then
    printf '%-34s %10s %10s %6s  %s\n' "$label" "$before_mb" "$after" "$meets" "$verdict"
  else
    printf '%-34s %10s %6s\n' "$label" "$after" "$meets"
  fi
  rm -f "$work"/before.* "$work"/after.*
}

row "IQBin -> IQBin" iqbin convert "$work/input.iqbin" 0 @OUT@ 0
row "IQBin -> IQTxt" iqtxt convert "$work/input.iqbin" 0 @OUT@ 0
row "IQBin -> SIQ" siqh convert "$work/input.iqbin" 0 @OUT@ 0
row "IQBin -> wv" wv convert "$work/input.iqbin" 0 @OUT@ 0
row "SIQ -> IQBin" iqbin convert "$work/input.siqh" 0 @OUT@ 0
row "wv -> IQBin" iqbin convert "$work/input.wv" 0 @OUT@ 0
row "IQBin read (direct, no output)" none direct iqbin "$work/input.iqbin" none -

# The peer: numpy reading the IQBin file's bytes and writing them out.
numpy_mb=$(peak "$python" -c \
  'import sys, numpy as np; np.fromfile(sys.argv[1], dtype=np.uint8).tofile(sys.argv[2])' \
  "$work/input.iqbin" "$work/numpy.out")
printf '%-34s %10s\n' "IQBin copy, numpy.fromfile/tofile" "$numpy_mb"
