#!/usr/bin/python3
"""Writes MAT 7.3 fixtures as programs other than MATLAB write them.

Run from any folder: python3 make_hdf5_fixtures.py (needs the Debian
packages python3-h5py and python3-hdf5storage). Three folders next to this
script get the waveform generator's files of make_fixtures.py, with the same
names and values, and the system's own layout as kelvo.mat:

  hdf5storage/     written by hdf5storage.savemat(format='7.3'): null-padded
                   MATLAB_class strings, MATLAB_fields, structure arrays
                   through references in /#refs#
  h5py/            MATLAB's layout written with plain h5py: null-padded
                   MATLAB_class strings (numpy bytes), MATLAB_fields
  h5py_no_fields/  the same with null-terminated MATLAB_class strings, as
                   MATLAB writes them, but structures without MATLAB_fields

and h5py_edge/ a few files at the limits of a reader (write_edge_cases,
write_memory_cases; the latter alone, which needs h5py only:
python3 -c 'import make_hdf5_fixtures as m; m.write_memory_cases("h5py_edge")'
run in this folder).
"""

import os
import shutil

import h5py
import numpy as np

from make_fixtures import iq_data, waveform

HERE = os.path.dirname(os.path.abspath(__file__))

# The 512-byte user block of a MAT 7.3 file: the MAT header (text, subsystem
# offset, version 0x0200, endian mark) and zeros.
HEADER = (b'MATLAB 7.3 MAT-file, Platform: GLNXA64, Created by: make_hdf5_fixtures.py HDF5 schema 1.00 .'
          .ljust(116) + bytes(8) + b'\x00\x02IM').ljust(512, b'\x00')

CLASSES = {np.float64: 'double', np.float32: 'single', np.int8: 'int8', np.uint8: 'uint8', np.int16: 'int16',
           np.uint16: 'uint16', np.int32: 'int32', np.uint32: 'uint32', np.int64: 'int64', np.uint64: 'uint64',
           np.complex128: 'double', np.complex64: 'single'}


class MatlabLayoutWriter:
    """MATLAB's 7.3 layout written with h5py alone."""

    def __init__(self, path, padding, field_lists, libver='earliest'):
        self.path = path
        self.padding = padding
        self.field_lists = field_lists
        self.file = h5py.File(path, 'w', userblock_size=512, libver=libver)
        self.refs = 0

    def close(self):
        self.file.close()
        with open(self.path, 'r+b') as f:
            f.write(HEADER)

    def set_class(self, obj, name):
        if self.padding == h5py.h5t.STR_NULLPAD:
            # h5py stores numpy bytes as a null-padded string.
            obj.attrs['MATLAB_class'] = np.bytes_(name)
            return
        # MATLAB's null-terminated string of the name's length, or a
        # space-padded one with room to spare.
        text = name.encode() if self.padding == h5py.h5t.STR_NULLTERM else name.encode().ljust(len(name) + 3)
        string = h5py.h5t.C_S1.copy()
        string.set_size(len(text))
        string.set_strpad(self.padding)
        attribute = h5py.h5a.create(obj.id, b'MATLAB_class', string, h5py.h5s.create(h5py.h5s.SCALAR))
        attribute.write(np.array(text, dtype='S%d' % len(text)), mtype=string)

    def write(self, parent, name, value):
        """A value: a dict is a scalar structure, a structured array a structure array."""
        if isinstance(value, dict):
            self.write_struct(parent, name, value)
        elif isinstance(value, np.ndarray) and value.dtype.names:
            self.write_struct_array(parent, name, value)
        elif isinstance(value, str):
            data = np.array([[ord(c) for c in value]], dtype=np.uint16)
            dataset = parent.create_dataset(name, data=data.T)
            self.set_class(dataset, 'char')
            dataset.attrs['MATLAB_int_decode'] = np.int32(2)
        else:
            data = np.asarray(value)
            if data.ndim < 2:
                data = data.reshape(-1, 1) if data.ndim == 1 else data.reshape(1, 1)
            if data.size == 0:
                # An empty array stores its size as the data, in MATLAB's order.
                dataset = parent.create_dataset(name, data=np.array(data.shape, dtype=np.uint64))
                dataset.attrs['MATLAB_empty'] = np.uint8(1)
            else:
                # HDF5 lists the dimensions in the reverse of MATLAB's order.
                dataset = parent.create_dataset(name, data=data.T)
            self.set_class(dataset, CLASSES[data.dtype.type])

    def write_cell(self, parent, name, values):
        """A cell column: a dataset of references to the values in /#refs# (a value may be an object already there)."""
        refs = self.file.require_group('#refs#')
        references = np.empty((len(values), 1), dtype=h5py.ref_dtype)
        for index, value in enumerate(values):
            if isinstance(value, h5py.HLObject):
                references[index, 0] = value.ref
                continue
            self.refs += 1
            target = 'v%d' % self.refs
            self.write(refs, target, value)
            references[index, 0] = refs[target].ref
        dataset = parent.create_dataset(name, data=references.T, dtype=h5py.ref_dtype)
        self.set_class(dataset, 'cell')

    def set_fields(self, group, names):
        self.set_class(group, 'struct')
        if self.field_lists:
            names_type = h5py.vlen_dtype(np.dtype('S1'))
            listed = np.empty(len(names), dtype=object)
            for i, field in enumerate(names):
                listed[i] = np.array([bytes([c]) for c in field.encode()], dtype='S1')
            group.attrs.create('MATLAB_fields', listed, dtype=names_type)

    def write_struct(self, parent, name, fields):
        group = parent.create_group(name)
        self.set_fields(group, list(fields))
        for field, value in fields.items():
            self.write(group, field, value)

    def write_struct_array(self, parent, name, array):
        """Each field a dataset of references, of the structure's size, to values in /#refs#."""
        group = parent.create_group(name)
        self.set_fields(group, list(array.dtype.names))
        refs = self.file.require_group('#refs#')
        for field in array.dtype.names:
            references = np.empty(array.shape, dtype=h5py.ref_dtype)
            for index in np.ndindex(array.shape):
                self.refs += 1
                target = 'v%d' % self.refs
                self.write(refs, target, array[index][field])
                references[index] = refs[target].ref
            group.create_dataset(field, data=references.T, dtype=h5py.ref_dtype)


def save_hdf5storage(folder):
    import hdf5storage  # only this set needs it

    def save(name, variables):
        hdf5storage.savemat(os.path.join(HERE, folder, name), variables, format='7.3', oned_as='column')
    return save


def save_h5py(folder, padding, field_lists):
    def save(name, variables):
        writer = MatlabLayoutWriter(os.path.join(HERE, folder, name), padding, field_lists)
        for variable, value in variables.items():
            writer.write(writer.file, variable, value)
        writer.close()
    return save


def wave_struct(**fields):
    return {'waveStruct': fields}


def write_set(save, with_kelvo):
    wave = dict(Fs=1e6, waveform=waveform(1000), name='test tone', Fc=2.4e9)
    save('wave.mat', wave_struct(**wave))
    save('wave_row.mat', wave_struct(Fs=1e6, waveform=waveform(1000).reshape(1, 1000)))
    two = np.empty((1, 2), dtype=[('Fs', object), ('waveform', object)])
    two[0, 0] = (1e6, waveform(4))
    two[0, 1] = (2e6, waveform(4))
    save('wave_two.mat', {'waveStruct': two})
    save('wave_no_fs.mat', wave_struct(waveform=waveform(8)))
    save('wave_no_waveform.mat', wave_struct(Fs=1e6))
    save('wave_zero_rows.mat', wave_struct(Fs=1e6, waveform=np.zeros((0, 1), dtype=np.complex128)))
    save('wave_int_fs.mat', wave_struct(Fs=np.int64(2000000), waveform=waveform(16)))
    save('wave_real.mat', wave_struct(Fs=1e6, waveform=waveform(16).real.copy()))
    save('wave_single.mat', wave_struct(Fs=1e6, waveform=waveform(16).astype(np.complex64)))
    save('no_wavestruct.mat', {'waveform': waveform(4), 'Fs': 1e6})
    save('wave_matrix.mat', wave_struct(Fs=1e6, waveform=waveform(8).reshape(4, 2)))
    extremes = np.array([[3.5e38 + 1e-50j], [-1e300 + 2.0 ** -140 * 1j], [complex(np.inf, -np.inf)],
                         [complex(np.nan, 3.4028235677973366e38)]])
    save('wave_extremes.mat', wave_struct(Fs=1e6, waveform=extremes))
    if with_kelvo:
        save('kelvo.mat', dict(KelvoFileFormat=np.int32(1), NumSamples=np.int32(500), SampleRate=2.5e6,
                               CenterFreq=9.15e8, ValidSpan=2e6, IQData=iq_data(500)))


def main():
    h5py.get_config().complex_names = ('real', 'imag')
    sets = [('hdf5storage', save_hdf5storage('hdf5storage'), True),
            ('h5py', save_h5py('h5py', h5py.h5t.STR_NULLPAD, field_lists=True), True),
            ('h5py_no_fields', save_h5py('h5py_no_fields', h5py.h5t.STR_NULLTERM, field_lists=False), False)]
    for folder, save, with_kelvo in sets:
        fresh_folder(folder)
        write_set(save, with_kelvo)
    write_edge_cases()
    # More of h5py_edge/: what the layer refuses unread.
    write_complex_part_names('h5py_edge')
    write_links('h5py_edge')



def other_waveform(n):
    """Samples unlike those of waveform(n): what a file that links elsewhere must not deliver."""
    return (np.arange(n) * 3.0 + 11.0) - 1j * (np.arange(n) + 0.5)


def write_complex_part_names(folder):
    """Complex data whose parts are named other than MATLAB's real and imag.

    The class names are null-terminated and the structures list their
    fields, as MATLAB writes them: only the parts' names differ. Each file
    holds a plain Fs as well.
    """
    config = h5py.get_config()
    for parts in (('re', 'im'), ('r', 'i')):
        tag = '_'.join(parts)
        config.complex_names = parts
        save_h5py(folder, h5py.h5t.STR_NULLTERM, True)('wave_parts_%s.mat' % tag,
                                                       dict(Fs=1e6, waveStruct=dict(Fs=1e6, waveform=waveform(16))))
        save_h5py(folder, h5py.h5t.STR_NULLTERM, True)('kelvo_parts_%s.mat' % tag, dict(
            KelvoFileFormat=np.int32(1), NumSamples=np.int32(16), SampleRate=2.5e6, CenterFreq=9.15e8,
            ValidSpan=2e6, IQData=iq_data(16)))
    config.complex_names = ('re', 'im')
    # Such parts in a cell array that a field of the structure holds.
    writer = MatlabLayoutWriter(os.path.join(HERE, folder, 'wave_parts_in_cell.mat'), h5py.h5t.STR_NULLTERM, True)
    writer.write(writer.file, 'Fs', 1e6)
    group = writer.file.create_group('waveStruct')
    writer.set_fields(group, ['Fs', 'waveform', 'extra'])
    config.complex_names = ('real', 'imag')
    writer.write(group, 'Fs', 1e6)
    writer.write(group, 'waveform', waveform(16))
    config.complex_names = ('re', 'im')
    writer.write_cell(group, 'extra', [other_waveform(4)])
    writer.close()
    config.complex_names = ('real', 'imag')


def write_links(folder):
    """Variables that refer to data in other files.

    wave_link_target.mat holds a waveStruct of other samples (other_waveform)
    that the others name by the relative name wave_link_target.mat, which
    HDF5 looks for next to the file that names it; tests put a named pipe
    in its place as well. wave_external_storage.mat keeps its waveform's
    data in /dev/zero. Each file but the target holds a plain Fs as well.
    """
    target = 'wave_link_target.mat'
    save_h5py(folder, h5py.h5t.STR_NULLTERM, True)(target, wave_struct(Fs=5e6, waveform=other_waveform(16)))

    def wave_file(name, fields, names=('Fs', 'waveform')):
        """A waveStruct of the named fields: Fs, and those that fields(writer, group) makes."""
        writer = MatlabLayoutWriter(os.path.join(HERE, folder, name), h5py.h5t.STR_NULLTERM, True)
        writer.write(writer.file, 'Fs', 1e6)
        group = writer.file.create_group('waveStruct')
        writer.set_fields(group, list(names))
        writer.write(group, 'Fs', 1e6)
        fields(writer, group)
        writer.close()

    # The whole variable, one field, and a field of a structure in a cell array.
    # wave_link.mat also holds withCell, a structure whose cell array only
    # libmatio reads: it looks the variable up past waveStruct's link.
    writer = MatlabLayoutWriter(os.path.join(HERE, folder, 'wave_link.mat'), h5py.h5t.STR_NULLTERM, True)
    writer.write(writer.file, 'Fs', 1e6)
    writer.file['waveStruct'] = h5py.ExternalLink(target, '/waveStruct')
    group = writer.file.create_group('withCell')
    writer.set_fields(group, ['Fs', 'values'])
    writer.write(group, 'Fs', 1e6)
    writer.write_cell(group, 'values', [2.0])
    writer.close()

    def linked_waveform(writer, group):
        group['waveform'] = h5py.ExternalLink(target, '/waveStruct/waveform')
    wave_file('wave_link_field.mat', linked_waveform)

    def linked_in_cell(writer, group):
        writer.write(group, 'waveform', waveform(16))
        inner = writer.file.require_group('#refs#').create_group('linked')
        writer.set_fields(inner, ['waveform'])
        inner['waveform'] = h5py.ExternalLink(target, '/waveStruct/waveform')
        writer.write_cell(group, 'extra', [inner])
    wave_file('wave_link_in_cell.mat', linked_in_cell, ('Fs', 'waveform', 'extra'))

    # A soft link to an external link.
    def soft_waveform(writer, group):
        writer.file['elsewhere'] = h5py.ExternalLink(target, '/waveStruct/waveform')
        group['waveform'] = h5py.SoftLink('/elsewhere')
    wave_file('wave_link_soft.mat', soft_waveform)

    # A virtual dataset whose data lies in the target.
    def virtual_waveform(writer, group):
        layout = h5py.VirtualLayout(shape=(1, 16), dtype=np.complex128)
        layout[:, :] = h5py.VirtualSource(target, '/waveStruct/waveform', shape=(1, 16))
        writer.set_class(group.create_virtual_dataset('waveform', layout), 'double')
    wave_file('wave_virtual.mat', virtual_waveform)

    # Data kept outside the HDF5 file ("external storage"): 16 complex doubles.
    def external_waveform(writer, group):
        dataset = group.create_dataset('waveform', shape=(1, 16), dtype=np.complex128,
                                       external=[('/dev/zero', 0, 16 * 16)])
        writer.set_class(dataset, 'double')
    wave_file('wave_external_storage.mat', external_waveform)


def fresh_folder(folder):
    path = os.path.join(HERE, folder)
    shutil.rmtree(path, ignore_errors=True)
    os.mkdir(path)


def write_edge_cases():
    """h5py_edge/: files of the layout that test the limits of a reader."""
    folder = 'h5py_edge'
    fresh_folder(folder)
    # Space-padded class names, which read like the others.
    save_h5py(folder, h5py.h5t.STR_SPACEPAD, True)('wave_space_padded.mat',
                                                   wave_struct(Fs=1e6, waveform=waveform(16)))

    # A 1 x 2 structure array whose fields refer to the structure itself.
    # Each of these files holds a plain Fs as well.
    writer = MatlabLayoutWriter(os.path.join(HERE, folder, 'wave_cycle.mat'), h5py.h5t.STR_NULLPAD, True)
    writer.write(writer.file, 'Fs', 1e6)
    group = writer.file.create_group('waveStruct')
    writer.set_fields(group, ['Fs', 'waveform'])
    for field in ('Fs', 'waveform'):
        group.create_dataset(field, data=np.array([[group.ref], [group.ref]], dtype=h5py.ref_dtype))
    writer.close()

    # A waveform stating 2^24 complex samples (256 MiB) in a file of a few
    # kilobytes: its chunks were never written.
    writer = MatlabLayoutWriter(os.path.join(HERE, folder, 'wave_huge.mat'), h5py.h5t.STR_NULLPAD, True)
    writer.write(writer.file, 'Fs', 1e6)
    group = writer.file.create_group('waveStruct')
    writer.set_fields(group, ['Fs', 'waveform'])
    writer.write(group, 'Fs', 1e6)
    huge = group.create_dataset('waveform', shape=(1, 2 ** 24), dtype=np.complex128, chunks=(1, 1024))
    writer.set_class(huge, 'double')
    writer.close()

    write_memory_cases(folder)


def write_unwritten_wave(path, samples):
    """A waveform stating that many complex samples, its chunks never written."""
    writer = MatlabLayoutWriter(path, h5py.h5t.STR_NULLPAD, True)
    group = writer.file.create_group('waveStruct')
    writer.set_fields(group, ['Fs', 'waveform'])
    writer.write(group, 'Fs', 1e6)
    waveform = group.create_dataset('waveform', shape=(1, samples), dtype=np.complex128, chunks=(1, 65536))
    writer.set_class(waveform, 'double')
    writer.close()


def write_memory_cases(folder):
    """Files that state more than a reader can hold, or are stored so that
    HDF5 would need far more memory than their data."""
    # One more sample than a signal holds (2^31 - 1 bytes of 8-byte points),
    # and far more.
    write_unwritten_wave(os.path.join(HERE, folder, 'wave_too_many.mat'), 2 ** 28)
    write_unwritten_wave(os.path.join(HERE, folder, 'wave_2_31.mat'), 2 ** 31)
    writer = MatlabLayoutWriter(os.path.join(HERE, folder, 'kelvo_too_many.mat'), h5py.h5t.STR_NULLPAD, True)
    for name, value in dict(KelvoFileFormat=np.int32(1), NumSamples=np.int32(2 ** 28 - 1), SampleRate=2.5e6,
                            CenterFreq=9.15e8, ValidSpan=2e6).items():
        writer.write(writer.file, name, value)
    iq = writer.file.create_dataset('IQData', shape=(1, 2 ** 28), dtype=np.complex64, chunks=(1, 65536))
    writer.set_class(iq, 'single')
    writer.close()

    # Four samples in one deflated chunk of 2^21 samples (32 MiB): HDF5
    # unpacks a whole chunk to read any of it.
    write_big_chunk(os.path.join(HERE, folder, 'wave_big_chunk.mat'), 2 ** 21)

    # A complex int8 matrix x of 3 x 4097 (MATLAB's order), one chunk per
    # column: more chunks than one read of the direct reader covers. The
    # latest file format keeps its chunk index small.
    writer = MatlabLayoutWriter(os.path.join(HERE, folder, 'many_chunks.mat'), h5py.h5t.STR_NULLPAD, True,
                                libver='latest')
    pair = np.dtype([('real', np.int8), ('imag', np.int8)])
    values = np.zeros((4097, 3), dtype=pair)
    index = np.arange(4097 * 3).reshape(4097, 3)
    values['real'] = index % 251 - 125
    values['imag'] = index % 127 - 63
    x = writer.file.create_dataset('x', data=values, chunks=(1, 3))
    writer.set_class(x, 'int8')
    writer.close()


def write_big_chunk(path, chunk_samples):
    """A waveform of four samples in one deflated chunk of chunk_samples
    (bench/convert/mat73_peak.sh writes one of 2^27, 2 GiB)."""
    writer = MatlabLayoutWriter(path, h5py.h5t.STR_NULLPAD, True)
    group = writer.file.create_group('waveStruct')
    writer.set_fields(group, ['Fs', 'waveform'])
    writer.write(group, 'Fs', 1e6)
    waveform = group.create_dataset('waveform', data=waveform_of(4), chunks=(1, chunk_samples), maxshape=(1, None),
                                    compression='gzip')
    writer.set_class(waveform, 'double')
    writer.close()


def waveform_of(n):
    """n complex samples k - k/2 j as one HDF5 row."""
    k = np.arange(n, dtype=np.float64)
    return (k - 0.5j * k).reshape(1, n)


if __name__ == '__main__':
    main()
