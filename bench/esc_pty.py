#!/usr/bin/env python3
"""How soon Esc stops a running sorted listing: tbusers in a pseudo-terminal on the current
directory, Alt+F1, Y, D, then Esc once the pop-up shows a stage and DELAY_MS more have passed.
Prints the milliseconds from the Esc to the stop:

- stage "sort" (Esc as "Sorting names" appears): to the first screen update after the Esc (the
  sort itself draws nothing, so that update is the pop-up closing);
- stage "write" (Esc while entries are written): to TBUSERS.TXT appearing (the listing's
  file is put in place as soon as the loop stops).

    esc_pty.py [--key q] sort|write DELAY_MS COMMAND [ARGS...]

The Esc key reaches tbusers only after its Esc delay (TBUSERS_ESC_DELAY, 50 ms by default),
which tells a lone Esc from the start of a key's sequence; --key q sends Q, the other abort
key, which has no such wait.
"""
import os
import select
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from listing_pty import read_until, start_tbusers  # noqa: E402


def main():
    args = sys.argv[1:]
    key = b"\x1b"
    if args[:1] == ["--key"]:
        key, args = args[1].encode(), args[2:]
    stage, delay_ms, command = args[0], float(args[1]), args[2:]
    pid, fd = start_tbusers(command)
    os.write(fd, b"\x1b[1;3P")
    read_until(fd, b"Correct?", b"")
    os.write(fd, b"y")
    read_until(fd, b"Quit", b"")
    os.write(fd, b"D")
    marker = b"Sorting names" if stage == "sort" else b"Writing Record:"
    read_until(fd, marker, b"", timeout=600.0)
    time.sleep(delay_ms / 1000)
    if stage == "write" and os.path.exists("TBUSERS.TXT"):
        # The listing ended before the Esc (a small file): nothing to measure.
        print("-")
        os.write(fd, b" ")
        time.sleep(0.3)
        os.write(fd, b"q")
        os.waitpid(pid, 0)
        return
    # What the terminal already holds is not the answer to the Esc.
    while select.select([fd], [], [], 0)[0]:
        os.read(fd, 65536)
    sent = time.monotonic()
    os.write(fd, key)
    if stage == "sort":
        select.select([fd], [], [], 60)
    else:
        while not os.path.exists("TBUSERS.TXT"):
            time.sleep(0.0005)
    stopped = time.monotonic()
    print("%.3f" % ((stopped - sent) * 1000))
    time.sleep(0.3)
    os.write(fd, b"q")
    os.waitpid(pid, 0)


if __name__ == "__main__":
    main()
