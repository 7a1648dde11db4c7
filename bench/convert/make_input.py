#!/usr/bin/python3
"""Writes the whole-conversion benchmarks' input: n random complex float32
samples (uniform in -1..1, fixed seed) as a version-2 IQBin file with rate
1 MHz and centre frequency 2.4 GHz.

usage: make_input.py <sample count> <output file>
"""

import struct
import sys

import numpy as np

n, path = int(sys.argv[1]), sys.argv[2]
samples = np.random.default_rng(20240601).uniform(-1.0, 1.0, 2 * n).astype("<f4")
with open(path, "wb") as f:
    f.write(struct.pack("<iiddd", 2, n, 1.0e6, 0.0, 2.4e9))
    f.write(bytes(1024))
    samples.tofile(f)
