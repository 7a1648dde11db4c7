#!/usr/bin/env bash
# Rewrites the MATLAB seed files that libmatio writes (MakeMatlabSeeds.cpp):
# the MAT 7.3 corpus and the waveform shapes of the MAT level 5 corpus.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$root/fuzz/corpus/Matlab73"
c++ -std=c++20 -O1 -I"$root/tests/support" "$root/fuzz/seeds/MakeMatlabSeeds.cpp" -lmatio -o "$work/make-seeds"
"$work/make-seeds" "$root/fuzz/corpus/Matlab73" "$root/fuzz/corpus/Matlab"
