#!/usr/bin/python3
"""Runs a command and prints the peak memory of its whole process tree (the
command and every process it starts, such as the child that reads a MAT 7.3
file), which /usr/bin/time does not sum: the tree is sampled every few
milliseconds through /proc.

  tree_peak.py COMMAND...

Prints "<peak Rss MB> <peak Pss MB> <seconds> <exit status>" on the last line
of stderr. Rss counts memory the processes share (the pages a child hands to
its parent) once in each; Pss divides it among them, so its sum is the
tree's real share of the machine's memory.
"""

import os
import subprocess
import sys
import time


def children(pid):
    found = []
    try:
        for task in os.listdir('/proc/%d/task' % pid):
            with open('/proc/%d/task/%s/children' % (pid, task)) as f:
                found += [int(c) for c in f.read().split()]
    except OSError:
        pass
    return found


def tree(pid):
    pids, todo = [], [pid]
    while todo:
        p = todo.pop()
        pids.append(p)
        todo += children(p)
    return pids


def memory_kb(pid):
    """The process's Rss and Pss in kB; zeros once it is gone."""
    rss = pss = 0
    try:
        with open('/proc/%d/smaps_rollup' % pid) as f:
            for line in f:
                if line.startswith('Rss:'):
                    rss = int(line.split()[1])
                elif line.startswith('Pss:'):
                    pss = int(line.split()[1])
    except OSError:
        pass
    return rss, pss


def main():
    started = time.monotonic()
    process = subprocess.Popen(sys.argv[1:])
    peak_rss = peak_pss = 0
    while process.poll() is None:
        totals = [memory_kb(p) for p in tree(process.pid)]
        peak_rss = max(peak_rss, sum(t[0] for t in totals))
        peak_pss = max(peak_pss, sum(t[1] for t in totals))
        time.sleep(0.003)
    seconds = time.monotonic() - started
    print('%d %d %.1f %d' % (peak_rss // 1000, peak_pss // 1000, seconds, process.returncode), file=sys.stderr)
    sys.exit(0)


if __name__ == '__main__':
    main()
