#!/usr/bin/env python3
"""Writes the .wv fixture files of the R&S waveform reader tests.

reordered.wv      the tags of a generator file in another order, with tags the
                  reader does not use between them (COPYRIGHT, MARKER LIST,
                  CONTROL LENGTH) and a LEVEL OFFS with real values.
spaced.wv         tags separated by blanks and line ends, numbers after a
                  blank, no DATE and no FREQUENCY, a WAVEFORM byte count that
                  does not match, and bytes after the closing brace.

Run it from any folder; the files are written beside this script.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def block(values):
    return struct.pack("<%dh" % len(values), *values)


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


reordered_values = [32767, -32767, 16384, 0, -1, 1, 0, -32768]
write(
    "reordered.wv",
    b"{TYPE: SMU-WV,0}"
    b"{COPYRIGHT: Kelvo Systems}"
    b"{SAMPLES:4}"
    b"{MARKER LIST 1: 0:1;2:0}"
    b"{FREQUENCY:-1.5e9}"
    b"{LEVEL OFFS:3.010300, 0.000000}"
    b"{CLOCK:2e6}"
    b"{DATE:2021-12-31;23:59:58.5}"
    b"{CONTROL LENGTH:4}"
    b"{WAVEFORM-17:#" + block(reordered_values) + b"}",
)

spaced_values = [100, -200, 300, -400]
write(
    "spaced.wv",
    b"{TYPE: SMU-WV, 0}\r\n"
    b"{CLOCK: 1000}\r\n"
    b"{SAMPLES: 2}\r\n"
    b"{WAVEFORM-999:#" + block(spaced_values) + b"}\r\n"
    b"trailing bytes that are not samples",
)
