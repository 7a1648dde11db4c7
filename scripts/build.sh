#!/usr/bin/env bash
# Configures and builds into build/ (or the folder given as $1), with extra
# CMake arguments after it. Every configure sets all of the project's
# options, so the build holds what this call asks for whatever an earlier
# call left in the folder's cache: by default a Release build with the tests
# and benchmarks, without sanitizers or fuzz targets. Later arguments win,
# e.g. build.sh build -DKELVO_BUILD_TESTS=OFF.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-$root/build}"
shift || true
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release \
  -DKELVO_BUILD_TESTS=ON -DKELVO_BUILD_BENCH=ON -DKELVO_SANITIZE=OFF -DKELVO_BUILD_FUZZ=OFF \
  "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"
