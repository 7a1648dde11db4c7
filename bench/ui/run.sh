#!/bin/bash
# Time from CKelvoError::Report to the error dialog on the screen, under a
# virtual display.
#
#   bash bench/ui/run.sh [build-folder] [runs]
set -euo pipefail
build=$(realpath "${1:-build}")
runs=${2:-20}
exec env GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 \
  xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bench/kelvo-error-dialog-bench" "$runs"
