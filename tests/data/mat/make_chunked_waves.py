#!/usr/bin/python3
"""Writes a MAT 7.3 file (h5py, MATLAB's layout, 512-byte user block) whose
waveStruct is stored in chunks of an unusual but valid layout. Run by tests
and benchmarks, since most are too large to commit:

  python3 make_chunked_waves.py <case> <file> <n>

  grown              a waveform of n samples in a resizable dataset whose
                     deflated chunks hold 2^22 samples: one chunk larger
                     than the data
  one_chunk          a waveform of n samples in one deflated chunk
  small_chunks       a waveform of n samples stored one per chunk
  cell_one_chunk     one_chunk's waveform beside a cell field (which libmatio
                     reads, and so the whole variable)
  cell_small_chunks  small_chunks' waveform beside a cell field
  table              a 1000-sample waveform beside a field "table" of n x 4
                     doubles stored in chunks of 2 x 4 (MATLAB's order)
  matrix             a waveform of n x 2 samples stored in chunks of 1 x 2
  matrix_one_each    a waveform of n x 2 samples stored one per chunk

Sample k of a waveform (counted from 0) is noise(k) - noise(k + n) j, where
noise(k) = (((k * 0x9E3779B97F4A7C15) mod 2^64) >> 11) / 2^53 - 0.5: exact in
double precision, so a test can compute it too, and as hard to compress as
random noise. Element (r, c) of the table is r * 4 + c, counted from 0.
Needs the Debian package python3-h5py.
"""

import sys

import h5py
import numpy as np

from make_hdf5_fixtures import MatlabLayoutWriter


def noise(first, n):
    k = np.arange(first, first + n, dtype=np.uint64)
    with np.errstate(over='ignore'):
        bits = (k * np.uint64(0x9E3779B97F4A7C15)) >> np.uint64(11)
    return bits.astype(np.float64) / 2.0 ** 53 - 0.5


def samples(n):
    """The waveform's n samples, as a complex column in MATLAB's order."""
    return noise(0, n) - 1j * noise(n, n)


def write_waveform(writer, group, values, **storage):
    # HDF5 lists the dimensions in the reverse of MATLAB's order.
    dataset = group.create_dataset('waveform', data=values.T, **storage)
    writer.set_class(dataset, 'double')


def main():
    case, path, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
    h5py.get_config().complex_names = ('real', 'imag')
    cell = case.startswith('cell_')
    storage = case[len('cell_'):] if cell else case
    fields = ['Fs', 'waveform'] + (['extra'] if cell else []) + (['table'] if case == 'table' else [])
    writer = MatlabLayoutWriter(path, h5py.h5t.STR_NULLTERM, True)
    group = writer.file.create_group('waveStruct')
    writer.set_fields(group, fields)
    writer.write(group, 'Fs', 1e6)
    column = samples(n).reshape(n, 1)
    if storage == 'grown':
        write_waveform(writer, group, column, chunks=(1, 2 ** 22), maxshape=(1, None), compression='gzip',
                       compression_opts=1)
    elif storage == 'one_chunk':
        write_waveform(writer, group, column, chunks=(1, n), compression='gzip', compression_opts=1)
    elif storage == 'small_chunks':
        write_waveform(writer, group, column, chunks=(1, 1))
    elif storage == 'table':
        write_waveform(writer, group, samples(1000).reshape(1000, 1))
        table = np.arange(n * 4, dtype=np.float64).reshape(n, 4)
        dataset = group.create_dataset('table', data=table.T, chunks=(4, 2))
        writer.set_class(dataset, 'double')
    elif storage in ('matrix', 'matrix_one_each'):
        write_waveform(writer, group, samples(2 * n).reshape(n, 2, order='F'),
                       chunks=(2, 1) if storage == 'matrix' else (1, 1))
    else:
        sys.exit('unknown case ' + case)
    if cell:
        writer.write_cell(group, 'extra', [2.0, 'text'])
    writer.close()


if __name__ == '__main__':
    main()
