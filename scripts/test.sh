#!/usr/bin/env bash
# Installs the dependencies, builds everything with the tests and runs every
# test; fails when no test ran.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build" -DKELVO_BUILD_TESTS=ON
cd "$root/build"
ctest --output-on-failure --no-tests=error -j "$(nproc)" --timeout 600
