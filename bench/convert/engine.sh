#!/usr/bin/env bash
# Conversions driven through the engine's worker thread (kelvo-engine-bench:
# parameter requests, start message, step machine, success box) beside the
# same reader and writer called directly (kelvo-convert-bench), each run as a
# whole process; then a get request's round trip and the idle worker's
# processor use.
#
#   bench/convert/engine.sh [sample count] [repetitions]     (default 10000000, 3)
#
# Each pair is run `repetitions` times both ways, alternating, and the medians
# of wall time and peak resident memory are printed. On a shared machine,
# compare the ratio column rather than the seconds.
#
# Environment: KELVO_CONVERT_BENCH, KELVO_ENGINE_BENCH, PYTHON (see common.sh)
set -euo pipefail

count="${1:-10000000}"
reps="${2:-3}"
source "$(dirname "$0")/common.sh"

require_tools "$direct" "$engine"
if [[ ! "$count" =~ ^[1-9][0-9]*$ || ! "$reps" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [sample count] [repetitions]" >&2
  exit 2
fi

make_input "$count"
"$direct" iqbin "$work/input.iqbin" iqtxt "$work/input.iqtxt"
"$direct" iqbin "$work/input.iqbin" wv "$work/input.wv"

# median FILE: the median of the numbers in FILE, one a line.
median() { sort -g "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# timed NAME COMMAND...: one run under /usr/bin/time, appending wall seconds
# and peak KB to NAME.s and NAME.kb.
timed() {
  local name="$1"
  shift
  if ! /usr/bin/time -f "%e %M" -o "$work/time" "$@" >"$work/run.log" 2>&1; then
    echo "FAILED: $* ($(tail -n 3 "$work/run.log"))" >&2
    exit 1
  fi
  read -r seconds kb <"$work/time"
  echo "$seconds" >>"$work/$name.s"
  echo "$kb" >>"$work/$name.kb"
}

printf 'samples: %d (%d MB of sample data; memory goal: data + 32 MB = %d MB), %d runs each, medians\n' \
  "$count" "$data_mb" $(( data_mb + 32 )) "$reps"
printf '%-16s %10s %10s %7s %11s %11s\n' "conversion" "direct s" "engine s" "ratio" "direct MB" "engine MB"

# pair LABEL IN-KIND IN-FILE OUT-KIND OUT-EXTENSION
pair() {
  local label="$1" inKind="$2" in="$3" outKind="$4" ext="$5"
  rm -f "$work"/d.* "$work"/e.*
  for ((i = 0; i < reps; i++)); do
    timed d "$direct" "$inKind" "$in" "$outKind" "$work/out-direct.$ext"
    timed e "$engine" convert "$in" 0 "$work/out-engine.$ext" 0
  done
  if [[ "$ext" != mat ]] && ! cmp -s "$work/out-direct.$ext" "$work/out-engine.$ext"; then
    echo "DIFFERENT outputs: $label" >&2
  fi
  local ds es dk ek
  ds=$(median "$work/d.s"); es=$(median "$work/e.s"); dk=$(median "$work/d.kb"); ek=$(median "$work/e.kb")
  awk -v l="$label" -v ds="$ds" -v es="$es" -v dk="$dk" -v ek="$ek" 'BEGIN {
    printf "%-16s %10.2f %10.2f %7s %11d %11d\n", l, ds, es, (ds > 0 ? sprintf("%.2f", es / ds) : "-"), dk / 1000, ek / 1000 }'
}

pair "IQBin -> IQBin" iqbin "$work/input.iqbin" iqbin iqbin
pair "IQBin -> IQTxt" iqbin "$work/input.iqbin" iqtxt iqtxt
pair "IQTxt -> IQBin" iqtxt "$work/input.iqtxt" iqbin iqbin
pair "IQBin -> mat" iqbin "$work/input.iqbin" mat mat
pair "wv -> IQBin" wv "$work/input.wv" iqbin iqbin

for ((i = 0; i < reps; i++)); do
  "$engine" roundtrip 20000
  "$engine" idle 2000
done
