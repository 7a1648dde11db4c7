#!/usr/bin/python3
"""Runs a command and prints its wall time, the peak memory of its whole
process tree (the proportional set sizes of the process and its children
summed, so that memory they share counts once; polled every 5 ms) and the
first line of its output when it failed.

    tree_peak.py COMMAND [ARGUMENT...]
"""

import os
import subprocess
import sys
import time


def children():
    """Each process's children, by parent id."""
    found = {}
    for entry in os.listdir('/proc'):
        if entry.isdigit():
            try:
                with open('/proc/%s/stat' % entry) as f:
                    parent = int(f.read().rsplit(')', 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                continue
            found.setdefault(parent, []).append(int(entry))
    return found


def tree(pid):
    kids = children()
    pids, todo = [], [pid]
    while todo:
        p = todo.pop()
        pids.append(p)
        todo.extend(kids.get(p, []))
    return pids


def pss(pid):
    try:
        with open('/proc/%d/smaps_rollup' % pid) as f:
            for line in f:
                if line.startswith('Pss:'):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return 0


def main():
    start = time.monotonic()
    process = subprocess.Popen(sys.argv[1:], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    peak = 0
    while process.poll() is None:
        peak = max(peak, sum(pss(p) for p in tree(process.pid)))
        time.sleep(0.005)
    output = process.stdout.read().decode(errors='replace').strip().splitlines()
    failure = output[0] if process.returncode != 0 and output else ''
    print('%6.2f s %6d MB  %s' % (time.monotonic() - start, (peak + 500000) // 1000000, failure))


if __name__ == '__main__':
    main()
