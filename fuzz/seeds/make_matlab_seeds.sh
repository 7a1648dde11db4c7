#!/usr/bin/env bash
# Rewrites the MATLAB seed files that libmatio writes (MakeMatlabSeeds.cpp):
# the MAT 7.3 corpus and the waveform shapes of the MAT level 5 corpus; and
# copies into the MAT 7.3 corpus a few of the test fixtures that hdf5storage
# and h5py write (tests/data/mat/make_hdf5_fixtures.py), whose padded class
# names and unlisted structure fields take the layer's own HDF5 reader, and
# two whose cell arrays hold what the layer's screening refuses (complex
# parts named otherwise than MATLAB names them, an external link).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$root/fuzz/corpus/Matlab73"
c++ -std=c++20 -O1 -I"$root/tests/support" "$root/fuzz/seeds/MakeMatlabSeeds.cpp" -lmatio -o "$work/make-seeds"
"$work/make-seeds" "$root/fuzz/corpus/Matlab73" "$root/fuzz/corpus/Matlab"
fixtures="$root/tests/data/mat"
for seed in hdf5storage/wave_two.mat hdf5storage/wave_int_fs.mat h5py_no_fields/wave_int_fs.mat \
  h5py_edge/wave_parts_in_cell.mat h5py_edge/wave_link_in_cell.mat; do
  cp "$fixtures/$seed" "$root/fuzz/corpus/Matlab73/${seed//\//_}"
done
