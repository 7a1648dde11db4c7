#!/usr/bin/env bash
# Takes screenshots of the program's windows on a virtual display and writes
# them to docs/ (the README shows them). Builds the program first.
#
#   bash scripts/screenshots.sh [build-folder]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}

if [ -z "${KELVO_SCREENSHOTS_DISPLAY:-}" ]; then
  cmake -S "$root" -B "$build" -DKELVO_BUILD_TESTS=OFF -DKELVO_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build" -j"$(nproc)" --target kelvo-file-converter >/dev/null
  exec env KELVO_SCREENSHOTS_DISPLAY=1 GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 \
    xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$build"
fi

mkdir -p "$root/docs"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"

# The main window, as it opens.
"$build/app/kelvo-file-converter" &
pid=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Kelvo File Converter$' | head -n 1)
# Let it paint before the picture is taken.
sleep 0.5
import -window "$window" "$root/docs/main-window.png"
kill "$pid"
wait "$pid" 2>/dev/null || true
echo "wrote docs/main-window.png"
