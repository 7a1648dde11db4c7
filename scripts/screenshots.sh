#!/usr/bin/env bash
# Takes screenshots of the program's windows on a virtual display: the main
# window, the error dialog, the save dialog and the main window previewing a
# recording with extreme values, as PNG files in the folder
# given (default build/screenshots; `docs` refreshes the README's picture).
# Builds what it shows into build-screenshots/ first.
#
#   bash scripts/screenshots.sh [output-folder]
#
# Adding a window: one line in `shots` below with the picture's name, the
# title of the window to take and the command that shows it. The command
# runs in a scratch folder holding a few recordings and is ended once the
# picture is taken.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$root/build/screenshots}")
build=$root/build-screenshots

if [ -z "${KELVO_SCREENSHOTS_DISPLAY:-}" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKELVO_BUILD_TESTS=ON -DKELVO_BUILD_BENCH=OFF \
    -DKELVO_SANITIZE=OFF -DKELVO_BUILD_FUZZ=OFF >/dev/null
  cmake --build "$build" -j"$(nproc)" --target kelvo-file-converter kelvo_screenshot_host >/dev/null
  exec env KELVO_SCREENSHOTS_DISPLAY=1 GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 \
    xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$out"
fi

shots=(
  "main-window|^Kelvo File Converter\$|$build/app/kelvo-file-converter"
  "error-dialog|^An Error Occurred\$|$build/tests/kelvo_screenshot_host error"
  "save-dialog|^Save As\$|$build/tests/kelvo_screenshot_host save"
  "main-window-preview|^Kelvo File Converter\$|$build/tests/kelvo_screenshot_host preview"
)

mkdir -p "$out"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"
mkdir -p "$scratch/work"
touch "$scratch/work/capture.iqbin" "$scratch/work/capture.wv" "$scratch/work/sweep.mat" "$scratch/work/sweep.txt"
# A waveform whose rate, time and count are at the edges of what the preview shows.
printf '{TYPE: SMU-WV,0}{CLOCK: 0.001}{SAMPLES: 9223372036854775807}{WAVEFORM-1:#}' >"$scratch/work/extreme.wv"

for shot in "${shots[@]}"; do
  IFS='|' read -r name title command <<<"$shot"
  # shellcheck disable=SC2086 # the command is a program and its arguments
  (cd "$scratch/work" && exec $command) >/dev/null &
  pid=$!
  window=$(timeout 30 xdotool search --sync --onlyvisible --name "$title" | head -n 1)
  # Let it paint before the picture is taken.
  sleep 0.5
  xwd -silent -id "$window" | xwdtopnm 2>/dev/null | pnmtopng >"$out/$name.png"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  echo "wrote $out/$name.png"
done
