#!/usr/bin/python3
"""Runs a command on a virtual X server of its own:
  virtual_display.py COMMAND ARG...
Xvfb picks the display number itself (-displayfd), so runs that start at the
same moment, from other build folders too, never share a display; looking
for a free number first, as xvfb-run -a does, lets two of them take the same
one. The server ends with the command, whose exit status this returns."""

import os
import signal
import subprocess
import sys


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: virtual_display.py COMMAND ARG...")
    # Stopped by the test runner, the server ends too (in the finally below).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    read_end, write_end = os.pipe()
    # -noreset: by default the server resets whenever its last client leaves,
    # and a client that connects during the reset is refused ("could not
    # connect to display"), as when one case's program has just ended and
    # the next one starts.
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                               "-noreset"],
                              pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as numbers:
        number = numbers.readline().strip()
    if not number:
        server.wait()
        sys.exit("virtual_display.py: Xvfb did not start (exit status %s)" % server.returncode)
    try:
        command = subprocess.run(sys.argv[1:], env=dict(os.environ, DISPLAY=":" + number))
    finally:
        server.terminate()
        server.wait()
    sys.exit(command.returncode)


if __name__ == "__main__":
    main()
