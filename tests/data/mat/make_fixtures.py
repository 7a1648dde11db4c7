#!/usr/bin/python3
"""Writes the MATLAB fixture files of the tests with scipy.io.savemat.

Run from any folder: python3 make_fixtures.py. The files land next to this
script. Every value is built from small formulas of +, -, * and / on doubles,
so the tests compute the same values bit for bit:

  waveform row k (of n):  I = (k - 500) / 7.0 * 1.5,  Q = 1000.0 / (k + 3) - 0.125 * k
  IQData element k:       I = (k - 250) / 3.0,        Q = 0.25 * k - 1.0 / (k + 1)
                          (each part rounded to single precision)
"""

import os
import struct
import zlib

import numpy as np
import scipy.io as sio

HERE = os.path.dirname(os.path.abspath(__file__))


def waveform(n):
    k = np.arange(n, dtype=np.float64)
    return ((k - 500) / 7.0 * 1.5 + 1j * (1000.0 / (k + 3) - 0.125 * k)).reshape(n, 1)


def iq_data(n):
    k = np.arange(n, dtype=np.float64)
    return ((k - 250) / 3.0 + 1j * (0.25 * k - 1.0 / (k + 1))).astype(np.complex64).reshape(n, 1)


def save(name, variables, compressed=False, oned_as='column'):
    sio.savemat(os.path.join(HERE, name), variables, do_compression=compressed, oned_as=oned_as)


def wave_struct(**fields):
    return {'waveStruct': fields}


def main():
    # The waveform generator's layout: Fs 1e6 and a 1000 x 1 complex waveform,
    # with fields the reader ignores.
    wave = dict(Fs=1e6, waveform=waveform(1000), name='test tone', Fc=2.4e9)
    save('wave.mat', wave_struct(**wave))
    save('wave_compressed.mat', wave_struct(**wave), compressed=True)

    # A 1 x 2 structure array.
    two = np.empty((1, 2), dtype=[('Fs', object), ('waveform', object)])
    two[0, 0] = (1e6, waveform(4))
    two[0, 1] = (2e6, waveform(4))
    save('wave_two.mat', {'waveStruct': two})

    save('wave_no_fs.mat', wave_struct(waveform=waveform(8)))
    save('wave_no_waveform.mat', wave_struct(Fs=1e6))
    save('wave_zero_rows.mat', wave_struct(Fs=1e6, waveform=np.zeros((0, 1), dtype=np.complex128)))
    # Fs stored as an integer class (scipy stores a Python int as int64).
    save('wave_int_fs.mat', wave_struct(Fs=2000000, waveform=waveform(16)))
    # Waveforms of a kind the layout does not allow.
    save('wave_real.mat', wave_struct(Fs=1e6, waveform=waveform(16).real.copy()))
    save('wave_single.mat', wave_struct(Fs=1e6, waveform=waveform(16).astype(np.complex64)))
    save('wave_no_columns.mat', wave_struct(Fs=1e6, waveform=np.zeros((16, 0), dtype=np.complex128)))
    save('no_wavestruct.mat', {'waveform': waveform(4), 'Fs': 1e6})
    # A plain 1-D waveform, which savemat stores as a 1 x 1000 row by default.
    save('wave_row.mat', wave_struct(Fs=1e6, waveform=waveform(1000).ravel()), oned_as='row')
    # A 4 x 2 matrix: one sample per row, the first column's values.
    save('wave_matrix.mat', wave_struct(Fs=1e6, waveform=waveform(8).reshape(4, 2)))
    # Values beyond single precision's range and reach, infinities and NaN.
    extremes = np.array([[3.5e38 + 1e-50j], [-1e300 + 2.0 ** -140 * 1j], [complex(np.inf, -np.inf)],
                         [complex(np.nan, 3.4028235677973366e38)]])
    save('wave_extremes.mat', wave_struct(Fs=1e6, waveform=extremes))

    # The system's own layout, as another program writes it.
    kelvo = dict(KelvoFileFormat=np.int32(1), NumSamples=np.int32(500), SampleRate=2.5e6,
                 CenterFreq=9.15e8, ValidSpan=2e6, IQData=iq_data(500))
    save('kelvo.mat', kelvo)
    save('kelvo_compressed.mat', kelvo, compressed=True)
    save('kelvo_version2.mat', dict(kelvo, KelvoFileFormat=np.int32(2)))
    # NumSamples as a double that rounds up.
    save('kelvo_round.mat', dict(kelvo, NumSamples=99.6, IQData=iq_data(100)))
    save('kelvo_iq_double.mat', dict(kelvo, IQData=iq_data(500).astype(np.complex128)))
    save('kelvo_iq_short.mat', dict(kelvo, IQData=iq_data(400)))
    # Each of the six variables missing in turn.
    small = dict(kelvo, NumSamples=np.int32(4), IQData=iq_data(4))
    for missing in ('KelvoFileFormat', 'NumSamples', 'SampleRate', 'CenterFreq', 'ValidSpan', 'IQData'):
        save('kelvo_no_%s.mat' % missing, {k: v for k, v in small.items() if k != missing})

    # One variable of each class the layer meets, for its own tests: value 3
    # (complex: 3 + 4i) in every numeric class, plus logical, char, cell and a
    # nested structure.
    classes = {}
    for dtype in ('float64', 'float32', 'int8', 'uint8', 'int16', 'uint16', 'int32', 'uint32', 'int64', 'uint64'):
        classes['r_' + dtype] = np.array([[3, 5], [7, 9]], dtype=dtype)
    classes['c_float64'] = np.array([[3 + 4j, -1 - 2j]], dtype=np.complex128)
    classes['c_float32'] = np.array([[3 + 4j, -1 - 2j]], dtype=np.complex64)
    classes['logical'] = np.array([[True, False, True]])
    classes['text'] = 'h\u00e9llo'
    classes['cells'] = np.array([[1.0, 'x']], dtype=object)
    classes['nested'] = {'inner': {'value': 42.0}, 'empty': np.zeros((0, 0))}
    save('classes.mat', classes)
    save('classes_compressed.mat', classes, compressed=True)

    # The waveform of wave.mat claiming 1000000 rows while holding 1000, stored
    # plainly and compressed: files that state more than they hold.
    with open(os.path.join(HERE, 'wave.mat'), 'rb') as f:
        original = f.read()
    rows = struct.pack('<IIii', 5, 8, 1000, 1)
    assert original.count(rows) == 1
    damaged = original.replace(rows, struct.pack('<IIii', 5, 8, 1000000, 1))
    with open(os.path.join(HERE, 'damaged_dims.mat'), 'wb') as f:
        f.write(damaged)
    packed = zlib.compress(damaged[128:])
    with open(os.path.join(HERE, 'damaged_dims_compressed.mat'), 'wb') as f:
        f.write(damaged[:128] + struct.pack('<II', 15, len(packed)) + packed)

    # MAT level 4, which the layer does not read.
    sio.savemat(os.path.join(HERE, 'level4.mat'), {'x': np.array([[1.0, 2.0]])}, format='4')


if __name__ == '__main__':
    main()
