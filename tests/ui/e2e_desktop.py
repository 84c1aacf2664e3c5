#!/usr/bin/python3
"""Runs the real desktop program on an X display with archives on its command
line, waits for its BMP files, takes a picture of its window and checks that
the client area is 640 x 480 and shows the top-left of the last image; then
ends the program with SIGTERM and expects a clean exit.

The files the program writes must equal those grpconv writes for the same
archives. Run under a virtual X server, for instance:
  xvfb-run -a -s "-screen 0 1024x768x24" e2e_desktop.py --program ... --grpconv ... ARCHIVE...
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

try:
    from PIL import Image
except ImportError:
    print("skipped: PIL (python3-pil) is not installed to read the screenshots")
    sys.exit(77)

TITLE = "Pallimor Converter"
CLIENT = (640, 480)


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def bmp_files(folder):
    return sorted(name for name in os.listdir(folder) if name.upper().endswith(".BMP"))


def same_bytes(a, b):
    with open(a, "rb") as left, open(b, "rb") as right:
        return left.read() == right.read()


def wait_for(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        result = condition()
        if result:
            return result
        time.sleep(0.1)
    fail("timed out waiting for " + what)


def find_window(program):
    """The id of the program's top-level window, found by its title."""
    if program.poll() is not None:
        fail("the program ended early with %d" % program.returncode)
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    for line in tree.splitlines():
        match = re.match(r'\s*(0x[0-9a-f]+) "%s":.*?(\d+)x(\d+)[+-]' % re.escape(TITLE), line)
        if match and int(match.group(2)) >= CLIENT[0]:
            return match.group(1)
    return None


def take_picture(window, path):
    subprocess.run(["import", "-window", window, "png:" + path], check=True, capture_output=True)
    return Image.open(path).convert("RGB")


def last_image(files, last_archive):
    """The last archive's file with the highest image number: the number's
    two characters sort in the order of the numbers."""
    base = os.path.basename(last_archive).split(".")[0].upper()
    own = [name for name in files if name[:-6] == base]
    if not own:
        fail("no file of the last archive " + last_archive)
    return own[-1]


def expected_client(last_bmp):
    client = Image.new("RGB", CLIENT, (0, 0, 0))
    image = Image.open(last_bmp).convert("RGB")
    client.paste(image.crop((0, 0, min(image.width, CLIENT[0]), min(image.height, CLIENT[1]))), (0, 0))
    return client


def client_matches(picture, expected):
    """The window is 640 wide and its last 480 rows, right down to its
    bottom edge, are the expected client area."""
    if picture.width != CLIENT[0] or picture.height <= CLIENT[1]:
        return False
    client = picture.crop((0, picture.height - CLIENT[1], picture.width, picture.height))
    return list(client.getdata()) == list(expected.getdata())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--grpconv", required=True)
    parser.add_argument("--save", help="keep the window's picture here")
    parser.add_argument("archives", nargs="+")
    args = parser.parse_args()
    archives = [os.path.abspath(path) for path in args.archives]

    with tempfile.TemporaryDirectory(prefix="pallimor-e2e-") as work:
        # The program writes into its own folder: run a copy from a fresh one.
        program_folder = os.path.join(work, "bin")
        reference = os.path.join(work, "reference")
        elsewhere = os.path.join(work, "cwd")
        for folder in (program_folder, reference, elsewhere):
            os.makedirs(folder)
        program_path = os.path.join(program_folder, "pallimor-converter")
        shutil.copy2(args.program, program_path)

        subprocess.run([args.grpconv, "-q", "-o", reference] + archives, check=True)
        expected_files = bmp_files(reference)
        if not expected_files:
            fail("grpconv wrote nothing for " + " ".join(archives))

        environment = dict(os.environ, QT_QPA_PLATFORM="xcb")
        program = subprocess.Popen([program_path] + archives, cwd=elsewhere, env=environment)
        try:
            wait_for(lambda: bmp_files(program_folder) == expected_files, 30, "the program's BMP files")
            for name in expected_files:
                path = os.path.join(program_folder, name)
                # A file may still be on its way in: it is renamed into place when complete.
                wait_for(lambda: same_bytes(path, os.path.join(reference, name)), 10, name + " to match grpconv")
            if os.listdir(elsewhere):
                fail("files written to the current directory: %s" % os.listdir(elsewhere))

            window = wait_for(lambda: find_window(program), 10, "the program's window")
            last = last_image(expected_files, archives[-1])
            expected = expected_client(os.path.join(program_folder, last))
            picture_path = os.path.join(work, "window.png")
            wait_for(lambda: client_matches(take_picture(window, picture_path), expected), 10,
                     "the window to show the last image (%s) in a 640 x 480 client area" % last)
            if args.save:
                shutil.copyfile(picture_path, args.save)

            program.send_signal(signal.SIGTERM)
            try:
                code = program.wait(timeout=10)
            except subprocess.TimeoutExpired:
                fail("the program did not end after SIGTERM")
            if code != 0:
                fail("the program ended with %d after SIGTERM" % code)
        finally:
            if program.poll() is None:
                program.kill()
                program.wait()
    print("ok: %d files, client area 640 x 480 showing %s" % (len(expected_files), last))


if __name__ == "__main__":
    main()
