#!/usr/bin/python3
"""Checks a file of the MATLAB writer with scipy.io.loadmat.

Usage: check_written.py MATFILE EXPECTED
EXPECTED is a raw little-endian file: the sample rate, centre frequency and
valid span as three doubles, then the samples as complex64 values. Checks the
variable names and their order, classes, shapes and values bit for bit.
Prints OK, or each difference found, and exits with 0 or 1.
"""

import sys

import numpy as np
import scipy.io as sio


def main():
    path, expected_path = sys.argv[1:3]
    raw = np.fromfile(expected_path, dtype=np.uint8)
    rate, center, span = raw[:24].view('<f8')
    points = raw[24:].view('<c8').reshape(-1, 1)
    n = points.shape[0]

    problems = []
    layout = [('KelvoFileFormat', (1, 1), 'int32'), ('NumSamples', (1, 1), 'int32'),
              ('SampleRate', (1, 1), 'double'), ('CenterFreq', (1, 1), 'double'),
              ('ValidSpan', (1, 1), 'double'), ('IQData', (n, 1), 'single')]
    found = sio.whosmat(path)
    if found != layout:
        problems.append('variables: %r' % (found,))

    data = sio.loadmat(path)
    expected = {
        'KelvoFileFormat': np.array([[1]], dtype=np.int32),
        'NumSamples': np.array([[n]], dtype=np.int32),
        'SampleRate': np.array([[rate]], dtype=np.float64),
        'CenterFreq': np.array([[center]], dtype=np.float64),
        'ValidSpan': np.array([[span]], dtype=np.float64),
        'IQData': points.astype(np.complex64),
    }
    for name, want in expected.items():
        got = data.get(name)
        if got is None:
            problems.append('%s: missing' % name)
        elif got.dtype != want.dtype or got.shape != want.shape or got.tobytes() != want.tobytes():
            problems.append('%s: %s %s differs from %s %s' % (name, got.dtype, got.shape, want.dtype, want.shape))

    print('\n'.join(problems) if problems else 'OK')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
