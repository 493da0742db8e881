#!/usr/bin/env python3
"""Bytes the record editor sends to the terminal: one Next update, and 200 '+' in one write.

    bench/screen_bytes.py [BUILD_DIR]        # default build/rel (tbusers and tb_make_demo)

Makes 300 demo users with tb_make_demo, starts tbusers on an 80 x 25 pseudo-terminal, waits for
the record screen, then counts what comes back after '+' and after 200 '+' sent at once (each
until the terminal has been quiet for 300 ms). Exits non-zero when the burst costs more than
three single updates.
"""
import os, pty, select, shutil, struct, sys, tempfile, termios, fcntl, time

build = sys.argv[1] if len(sys.argv) > 1 else "build/rel"
tbusers = os.path.abspath(os.path.join(build, "tbusers"))
make_demo = os.path.abspath(os.path.join(build, "tb_make_demo"))
work = tempfile.mkdtemp(prefix="screen_bytes.")
try:
    if os.system(f"'{make_demo}' --users 300 --seed 7 --today 06-30-1990 '{work}' >/dev/null") != 0:
        sys.exit("tb_make_demo failed")
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(work)
        os.environ.update(TERM="xterm", LC_ALL="C.UTF-8", TBUSERS_PRINTER=os.path.join(work, "printer.out"))
        os.execv(tbusers, [tbusers])
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))

    def drain(quiet=0.3, until=None):
        got = b""
        deadline = time.time() + 10
        while time.time() < deadline:
            ready, _, _ = select.select([fd], [], [], quiet)
            if not ready:
                if until is None or until in got:
                    break
                continue
            try:
                chunk = os.read(fd, 65536)
            except OSError:  # the program has ended and closed the terminal
                break
            if not chunk:
                break
            got += chunk
        return got

    drain(until=b"ENTER COMMAND")
    os.write(fd, b"+")
    one = len(drain())
    os.write(fd, b"+" * 200)
    burst = len(drain())
    os.write(fd, b"Q")
    drain()
    os.waitpid(pid, 0)
    print(f"one Next update: {one} bytes; 200 '+' in one write: {burst} bytes ({burst / one:.2f} updates)")
    sys.exit(0 if burst <= 3 * one else 1)
finally:
    shutil.rmtree(work, ignore_errors=True)
