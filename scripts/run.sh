#!/usr/bin/env bash
# Installs the dependencies, builds the program and starts it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build" -DKELVO_BUILD_TESTS=OFF -DKELVO_BUILD_BENCH=OFF
exec "$root/build/app/kelvo-file-converter" "$@"
