#!/usr/bin/python3
"""Writes a MAT 7.3 file whose variable x is a complex double 1 x n row
stored one element per chunk: a valid but unusual layout, of many more
chunks than the direct reader reads at a time. x(k) = (k - 1) - (k - 1)i.

Run by a test (it would be too large to commit):
python3 make_small_chunks.py <file> <n>; needs the Debian package python3-h5py.
"""

import sys

import h5py
import numpy as np

from make_hdf5_fixtures import HEADER


def main():
    path, n = sys.argv[1], int(sys.argv[2])
    pair = np.dtype([('real', '<f8'), ('imag', '<f8')])
    values = np.zeros((1, n), dtype=pair)
    values['real'] = np.arange(n)
    values['imag'] = -np.arange(n)
    # The latest file format keeps the chunk index small and quick to write.
    with h5py.File(path, 'w', userblock_size=512, libver='latest') as f:
        x = f.create_dataset('x', data=values, chunks=(1, 1))
        x.attrs['MATLAB_class'] = np.bytes_('double')
    with open(path, 'r+b') as f:
        f.write(HEADER)


if __name__ == '__main__':
    main()
