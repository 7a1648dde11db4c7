#!/usr/bin/python3
"""Writes the MATLAB input fixture of the engine tests with scipy.io.savemat.

Run from any folder: /usr/bin/python3 make_fixtures.py. The file lands next to
this script. signal.mat holds the waveform generator's layout, a 1 x 1
structure "waveStruct" with Fs 1e6 and a 64 x 1 complex double waveform whose
row k is

  I = ((37 k) mod 101 - 50) / 64,  Q = ((53 k) mod 97 - 48) / 64

(multiples of 1/64, exact in single precision and in six-decimal text), the
same signal the tests build for every other input format.
"""

import os

import numpy as np
import scipy.io as sio

HERE = os.path.dirname(os.path.abspath(__file__))


def signal(n):
    k = np.arange(n)
    i = ((37 * k) % 101 - 50) / 64.0
    q = ((53 * k) % 97 - 48) / 64.0
    return (i + 1j * q).reshape(n, 1)


if __name__ == '__main__':
    sio.savemat(os.path.join(HERE, 'signal.mat'), {'waveStruct': {'Fs': 1e6, 'waveform': signal(64)}},
                oned_as='column')
