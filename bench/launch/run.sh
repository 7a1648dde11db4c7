#!/bin/bash
# Time from starting the program to its main window on the screen, under a
# virtual display. Each run starts the executable, waits for its window by
# name and then ends the process.
#
#   bash bench/launch/run.sh [executable] [runs]
set -euo pipefail

exe=$(realpath "${1:-build/app/kelvo-file-converter}")
runs=${2:-5}

if [ -z "${KELVO_LAUNCH_BENCH_DISPLAY:-}" ]; then
  exec env KELVO_LAUNCH_BENCH_DISPLAY=1 GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 \
    xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$exe" "$runs"
fi

# The program's key store and data folder go to a scratch home.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"

total=0
for run in $(seq "$runs"); do
  start=$(date +%s%N)
  "$exe" &
  pid=$!
  window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Kelvo File Converter$' | head -n 1)
  shown=$(date +%s%N)
  ms=$(( (shown - start) / 1000000 ))
  total=$((total + ms))
  echo "run $run: window shown after $ms ms"
  [ -n "$window" ] || { echo "no window"; kill "$pid"; exit 1; }
  kill "$pid"
  wait "$pid" 2>/dev/null || true
done
echo "mean: $((total / runs)) ms from launch to the window shown"
