"""What the end-to-end scripts of the desktop program share: failing with a
message, waiting for a condition with a deadline that fails, the BMP files
of a folder, and ending a program a test leaves running."""

import os
import sys
import time


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def wait_for(condition, timeout, what):
    """condition()'s first true result, tried every 0.1 s; fails after
    `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        result = condition()
        if result:
            return result
        time.sleep(0.1)
    fail(f"timed out after {timeout} s waiting for {what}")


def bmp_files(folder):
    return sorted(name for name in os.listdir(folder) if name.upper().endswith(".BMP"))


def kill_if_running(process):
    """Ends a program that a failed or interrupted test left running."""
    if process.poll() is None:
        process.kill()
        process.wait()
