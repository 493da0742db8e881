#!/usr/bin/env python3
"""What the sysop waits for in a duplicate search: tbusers started in a pseudo-terminal on the
current directory, then F4 (passwords; F5, F6 with --key) as soon as the record screen is
there, until the first pair's window is on the screen. Prints, per run, in milliseconds: the
start-up (process start to the record screen), the search (the key to the first pair, less
the search's fixed 500 ms "Performing comparisons!" pause) and their sum.

    duplicates_pty.py [--key F4|F5|F6] RUNS COMMAND [ARGS...]

The last line gives the medians of the runs.
"""
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from listing_pty import read_until, start_tbusers  # noqa: E402

KEYS = {"F4": b"\x1bOS", "F5": b"\x1b[15~", "F6": b"\x1b[17~"}
FIXED_PAUSE_MS = 500


def one_run(command, key):
    start = time.monotonic()
    pid, fd = start_tbusers(command)
    try:
        ready = time.monotonic()
        os.write(fd, KEYS[key])
        read_until(fd, b"Press Your Favorite Key To Continue!", b"", timeout=600.0)
        shown = time.monotonic()
        os.write(fd, b"\x1b")  # Esc ends the walk
        time.sleep(0.2)
        os.write(fd, b"q")
        os.waitpid(pid, 0)
        startup = (ready - start) * 1000
        search = (shown - ready) * 1000 - FIXED_PAUSE_MS
        return startup, search
    finally:
        os.close(fd)


def main():
    args = sys.argv[1:]
    key = "F4"
    if args[:1] == ["--key"]:
        key, args = args[1], args[2:]
    runs, command = int(args[0]), args[1:]
    print("%10s %10s %10s" % ("startup_ms", "search_ms", "total_ms"))
    rows = []
    for _ in range(runs):
        startup, search = one_run(command, key)
        rows.append((startup, search, startup + search))
        print("%10.3f %10.3f %10.3f" % rows[-1], flush=True)
    medians = [statistics.median(column) for column in zip(*rows)]
    print("%10.3f %10.3f %10.3f  medians" % tuple(medians))

if __name__ == "__main__":
    main()
