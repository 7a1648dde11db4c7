#!/usr/bin/env python3
"""Writes the IQTxt test fixtures of this folder (run it here; the outputs are
committed). Written by a script so that the line ends are exactly as given.

  one_point.iqtxt  what the writer makes of one point (0.5, -0.25) at
                   1 MHz and a centre frequency of 100 Hz (CR LF line ends)
  loose.iqtxt      a readable file in a looser hand: text around the
                   identification, blanks and tabs around keys and numbers,
                   mixed LF and CR LF line ends, no line end after the last
                   line, and a line past the count that is never read
  comma.iqtxt      a sample line with comma-separated numbers (not readable)
"""

ONE_POINT = (
    "IQTxt v1\r\n"
    "NumSamples            1\r\n"
    "SampleRate 1000000.000\r\n"
    "CenterFreq 100.000\r\n"
    "5.000000e-01 -2.500000e-01\r\n"
)

LOOSE = (
    "# IQTxt v1 export\r\n"
    "  NumSamples\t 3 samples\n"
    "SampleRate   2500000.5 Hz\r\n"
    "CenterFreq-12.5\n"
    "5.000000e-01 -2.500000e-01\r\n"
    "\t1.5\t-2   trailing words\n"
    "3e-3 4E+2\r\n"
    "not a sample"
)

COMMA = (
    "IQTxt v1\n"
    "NumSamples 3\n"
    "SampleRate 1000\n"
    "CenterFreq 0\n"
    "1 2\n"
    "3, 4\n"
    "5 6\n"
)


def write(name, text):
    with open(name, "wb") as f:
        f.write(text.encode("ascii"))


def main():
    write("one_point.iqtxt", ONE_POINT)
    write("loose.iqtxt", LOOSE)
    write("comma.iqtxt", COMMA)


if __name__ == "__main__":
    main()
