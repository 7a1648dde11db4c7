#!/usr/bin/python3
"""Writes one MAT file whose waveStruct holds a 1,000-sample waveform beside
a field that is large in one way or another, or whose waveform is shared.

Run by tests and benchmarks (the files are too large, or too many, to
commit): python3 make_reference_cases.py <case> <file> [n]; needs the Debian
package python3-h5py (and python3-scipy for "bytes5").

  cells    MAT 7.3: a field "values" that is an n x 1 cell array of 1 x 1
           doubles, as hdf5storage writes a list
  nested   MAT 7.3: a field "inner" of n nested 1 x 1 structure arrays (each
           field a dataset of references), the innermost holding 7.0
  bytes    MAT 7.3: a field "bytes" of n uint8 zeros in deflated chunks
           of 1 MiB
  bytes1   MAT 7.3: the same field in one deflated chunk
  bytes5   MAT level 5, compressed by scipy: the same field
  shared   MAT 7.3: a 1 x n structure array whose n waveform references all
           name one 1,000,000-sample dataset
  sharedcells  MAT 7.3: a field "values" that is an n x 1 cell array whose
           references all name one 1,000,000-sample dataset

The MAT 7.3 files have null-padded class names, as hdf5storage writes them.
A 7.3 case named with "+cell" (such as nested+cell) has null-terminated
class names, as MATLAB writes them, and a field "values" besides: a cell
array of two doubles, which libmatio reads rather than the direct reader.
"""

import sys

import h5py
import numpy as np

from make_fixtures import waveform
from make_hdf5_fixtures import MatlabLayoutWriter

FS = 1e6
SAMPLES = 1000


def wave_group(writer, names):
    group = writer.file.create_group('waveStruct')
    writer.set_fields(group, ['Fs', 'waveform'] + names)
    writer.write(group, 'Fs', FS)
    writer.write(group, 'waveform', waveform(SAMPLES))
    return group


def nested(levels):
    """n nested 1 x 1 structure arrays: each holds the next in its field "inner"."""
    value = 7.0
    for _ in range(levels):
        level = np.empty((1, 1), dtype=[('inner', object)])
        level[0, 0] = (value,)
        value = level
    return value


def write_hdf5(case, path, n):
    case, _, extra = case.partition('+')
    with_cell = extra == 'cell'
    writer = MatlabLayoutWriter(path, h5py.h5t.STR_NULLTERM if with_cell else h5py.h5t.STR_NULLPAD, True)
    write_case(writer, case, n, ['values'] if with_cell else [])
    writer.close()


def write_case(writer, case, n, more):
    """The case's waveStruct; more: names of fields that a cell array of two doubles fills."""
    def group_with(names):
        group = wave_group(writer, names + more)
        for name in more:
            writer.write_cell(group, name, [1.0, 2.0])
        return group
    if case == 'cells':
        writer.write_cell(wave_group(writer, ['values']), 'values', [float(k) for k in range(n)])
    elif case == 'nested':
        writer.write(group_with(['inner']), 'inner', nested(n))
    elif case in ('bytes', 'bytes1'):
        group = group_with(['bytes'])
        block = np.zeros((1, min(n, 2 ** 20) if case == 'bytes' else n), dtype=np.uint8)
        data = group.create_dataset('bytes', shape=(1, n), dtype=np.uint8, chunks=block.shape, compression='gzip')
        # Every chunk written, as a program saving the data writes it.
        for start in range(0, n, block.shape[1]):
            data[:, start:start + block.shape[1]] = block[:, :min(block.shape[1], n - start)]
        writer.set_class(data, 'uint8')
    elif case == 'sharedcells':
        samples = writer.file.require_group('#refs#').create_dataset('samples', data=waveform(1000000).T)
        writer.set_class(samples, 'double')
        writer.write_cell(wave_group(writer, ['values']), 'values', [samples] * n)
    elif case == 'shared':
        refs = writer.file.require_group('#refs#')
        writer.write(refs, 'fs', FS)
        writer.write(refs, 'samples', waveform(1000000))
        group = writer.file.create_group('waveStruct')
        writer.set_fields(group, ['Fs', 'waveform'])
        for field, target in (('Fs', 'fs'), ('waveform', 'samples')):
            references = np.empty((n, 1), dtype=h5py.ref_dtype)
            references[:, 0] = refs[target].ref
            group.create_dataset(field, data=references, dtype=h5py.ref_dtype)
    else:
        raise SystemExit('unknown case ' + case)


def write_level5(path, n):
    import scipy.io as sio
    sio.savemat(path, {'waveStruct': {'Fs': FS, 'waveform': waveform(SAMPLES),
                                      'bytes': np.zeros((n, 1), dtype=np.uint8)}}, do_compression=True)


def main():
    case, path = sys.argv[1], sys.argv[2]
    n = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    h5py.get_config().complex_names = ('real', 'imag')
    if case == 'bytes5':
        write_level5(path, n)
    else:
        write_hdf5(case, path, n)


if __name__ == '__main__':
    main()
