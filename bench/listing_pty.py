#!/usr/bin/env python3
"""Times the sorted listing to disk as a sysop sees it: tbusers in a pseudo-terminal on the
current directory, Alt+F1, Y, then from the D key to "Created TBUSERS.TXT" on the screen.
Prints one time in milliseconds per run (the pauses before the key are not counted), or with
--median only the median of the runs.

    listing_pty.py [--prepare SHELL_COMMAND] [--median] RUNS COMMAND [ARGS...]

COMMAND is tbusers (or a wrapper that runs it, e.g. /usr/bin/time); --prepare runs before each
run, before tbusers starts (e.g. writing the data files anew).
"""
import os
import pty
import select
import statistics
import subprocess
import sys
import time


def read_until(fd, marker, buffer, timeout=60.0):
    deadline = time.monotonic() + timeout
    while marker not in buffer:
        left = deadline - time.monotonic()
        if left <= 0:
            raise SystemExit("timed out waiting for %r" % marker)
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            chunk = os.read(fd, 65536)
            if not chunk:
                raise SystemExit("tbusers ended before %r" % marker)
            buffer += chunk
    return buffer


def start_tbusers(command):
    """Starts COMMAND (tbusers) in an 80 x 25 pseudo-terminal and waits for the record screen;
    returns the child's pid and the terminal's descriptor."""
    pid, fd = pty.fork()
    if pid == 0:
        os.environ["TERM"] = "xterm"
        os.execvp(command[0], command)
    import fcntl, struct, termios
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    read_until(fd, b"ENTER COMMAND", b"")
    return pid, fd


def one_run(command):
    pid, fd = start_tbusers(command)
    try:
        os.write(fd, b"\x1b[1;3P")  # Alt+F1
        out = read_until(fd, b"Correct?", b"")
        os.write(fd, b"y")
        out = read_until(fd, b"Quit", b"")
        start = time.monotonic()
        os.write(fd, b"D")
        read_until(fd, b"Created TBUSERS.TXT", b"")
        elapsed = time.monotonic() - start
        os.write(fd, b" ")
        time.sleep(0.2)
        os.write(fd, b"q")
        os.waitpid(pid, 0)
        return elapsed * 1000
    finally:
        os.close(fd)


def main():
    args = sys.argv[1:]
    prepare, median = None, False
    while args and args[0].startswith("--"):
        if args[0] == "--prepare":
            prepare, args = args[1], args[2:]
        elif args[0] == "--median":
            median, args = True, args[1:]
        else:
            raise SystemExit("unknown option " + args[0])
    runs, command = int(args[0]), args[1:]
    times = []
    for _ in range(runs):
        if prepare:
            subprocess.run(prepare, shell=True, check=True)
        times.append(one_run(command))
        if not median:
            print("%.3f" % times[-1], flush=True)
    if median:
        print("%.3f" % statistics.median(times))


if __name__ == "__main__":
    main()
