#!/usr/bin/env python3
"""Writes the IQBin test fixtures of this folder (run it here; the outputs are committed).

  v1.iqbin            version 1: header, then 4 samples
  v2.iqbin            the same signal as version 2, header extra of kind 7
  extra_kind<K>.iqbin version 2, 1 sample, a header extra of kind K whose 96
                      bytes are all non-zero (reserved ones included)
  extra_kind<K>.expected
                      the 96 bytes a reader of extra_kind<K>.iqbin carries:
                      the first value, the common fields and the fields of
                      kind K; every other byte zero
"""

import struct

RATE = 1.0e6
START = 0.25
CENTER = 2.4e9
SAMPLES = [(0.5, -0.25), (1.0e-3, 3.0e4), (-1.0, 0.0), (0.125, -7.5)]

# Fields of the record as (offset, size): the common part, then by kind.
COMMON = [(0, 4), (4, 4), (8, 4), (16, 8), (24, 4), (28, 4), (32, 8), (40, 4)]
KIND_FIELDS = {
    4: [(48, 1), (52, 4)],
    5: [(48, 4), (52, 4), (56, 4), (60, 4), (64, 4), (68, 4), (72, 1), (73, 1),
        (76, 4), (80, 4), (84, 4), (88, 4), (92, 4)],
    7: [(48, 8), (56, 8), (64, 8), (72, 8)],
    8: [(48, 4), (52, 4), (56, 4), (60, 4), (64, 4), (68, 4), (72, 1), (76, 4), (80, 8)],
    9: [(48, 4), (52, 4), (56, 4)],
    10: [(48, 4), (52, 4), (56, 4), (60, 4), (64, 4)],
    3: [],  # a kind without fields of its own
}


def header(version, samples):
    return struct.pack("<iiddd", version, len(samples), RATE, START, CENTER)


def data(samples):
    return b"".join(struct.pack("<ff", i, q) for i, q in samples)


def patterned_record(kind):
    """96 non-zero bytes with the kind at byte 4."""
    record = bytearray((7 * k + 3) % 251 + 1 for k in range(96))
    record[4:8] = struct.pack("<i", kind)
    return bytes(record)


def carried(record):
    kind = struct.unpack_from("<i", record, 4)[0]
    out = bytearray(96)
    for offset, size in COMMON + KIND_FIELDS.get(kind, []):
        out[offset:offset + size] = record[offset:offset + size]
    return bytes(out)


def extra(record):
    return record + bytes(1024 - len(record))


def write(name, content):
    with open(name, "wb") as f:
        f.write(content)


def main():
    write("v1.iqbin", header(1, SAMPLES) + data(SAMPLES))
    write("v2.iqbin", header(2, SAMPLES) + extra(patterned_record(7)) + data(SAMPLES))
    for kind in KIND_FIELDS:
        record = patterned_record(kind)
        write(f"extra_kind{kind}.iqbin", header(2, SAMPLES[:1]) + extra(record) + data(SAMPLES[:1]))
        write(f"extra_kind{kind}.expected", carried(record))


if __name__ == "__main__":
    main()
