#!/usr/bin/python3
"""Ends the real desktop program while it analyses a 1 TiB sparse archive
(a marker, then zeros: the scan alone would take many minutes) and expects
it to be gone, with exit status 0, well within a generous limit:

  sigterm    SIGTERM, as a session's end sends it;
  destroyed  another X client destroys the main window (xdotool windowclose).

Then each termination request (SIGTERM, SIGINT, SIGHUP) with a box open:
the warning of an unreadable archive named on the command line (shown
before the event loop runs, and, second in a batch, inside it), the options
box and its colour chooser, the about box, the file dialog and the folder
dialog; the program must end with status 0.

Run under a virtual X server, for instance:
  virtual_display.py e2e_stop.py --program ...
Exits 77 (skipped) when no sparse file of 1 TiB can be made here; the
destroyed case is left out, with a note, when xdotool is missing.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from e2e_support import fail, kill_if_running

TITLE = "Pallimor Converter"
# Seconds. The program needs far less, but two busy cores may be slow; the
# scan it must stop would take many minutes.
LIMIT = 30.0


def main_window():
    """The main window's id, or None while it is not mapped."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % TITLE],
                           capture_output=True, text=True)
    ids = found.stdout.split()
    return ids[0] if ids else None


def progress_box_shown():
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    return '"Process..."' in tree


def bytes_read(pid):
    """How many bytes the process has read so far (rchar of /proc/PID/io), or
    None where the system does not say."""
    try:
        with open("/proc/%d/io" % pid) as io:
            for line in io:
                if line.startswith("rchar:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


# The scan reads the archive's zeros at hundreds of MB a second: this much
# read after the progress box appeared shows it well under way.
SCANNED = 64 << 20


def wait_until_well_into_the_scan(started, how):
    first = bytes_read(started.pid)
    if first is None:
        print("note: /proc/%d/io is not readable here, so the stop comes half a second after the box" % started.pid)
        time.sleep(0.5)
        return
    deadline = time.monotonic() + 60
    while (bytes_read(started.pid) or first) < first + SCANNED:
        if started.poll() is not None:
            return  # the caller says so
        if time.monotonic() > deadline:
            fail("%s: the program read no more than %d bytes of the archive in 60 s" % (how, SCANNED))
        time.sleep(0.01)


def run_case(program, archive, work, how):
    # Its messages go to a file: a pipe nobody reads could fill and hold it.
    errors = tempfile.TemporaryFile()
    started = subprocess.Popen([program, archive], cwd=work, stdout=subprocess.DEVNULL, stderr=errors)

    def said():
        errors.seek(0)
        return errors.read().decode(errors="replace")

    try:
        deadline = time.monotonic() + 60
        while not (progress_box_shown() and (how != "destroyed" or main_window())):
            if started.poll() is not None:
                fail("%s: the program ended before the analysis (%d): %s"
                     % (how, started.returncode, said()))
            if time.monotonic() > deadline:
                fail("%s: no progress box appeared" % how)
            time.sleep(0.05)
        wait_until_well_into_the_scan(started, how)
        if started.poll() is not None:
            fail("%s: the program ended by itself during the analysis" % how)

        began = time.monotonic()
        if how == "sigterm":
            started.send_signal(signal.SIGTERM)
        else:
            subprocess.run(["xdotool", "windowclose", main_window()], check=True)
        try:
            code = started.wait(timeout=LIMIT)
        except subprocess.TimeoutExpired:
            fail("%s: the program still runs %.0f s later" % (how, LIMIT))
        print("%s: ended after %.3f s with %d" % (how, time.monotonic() - began, code))
        if code != 0:
            fail("%s: exit status %d: %s" % (how, code, said()))
    finally:
        kill_if_running(started)


# (name, command-line archives, keys that open the box after the window
# shows, the box's caption, the signals sent one after another)
BOX_CASES = [
    ("warning before the loop", ["MISSING.GRP"], [], "MISSING.GRP", [signal.SIGTERM, signal.SIGINT]),
    ("warning before the loop", ["MISSING.GRP"], [], "MISSING.GRP", [signal.SIGINT]),
    ("warning before the loop", ["MISSING.GRP"], [], "MISSING.GRP", [signal.SIGHUP]),
    ("warning in a batch", ["SMALL.GRP", "MISSING.GRP"], [], "MISSING.GRP", [signal.SIGTERM]),
    ("options box", [], ["alt+o", "b"], "出力設定", [signal.SIGINT]),
    ("colour chooser", [], ["alt+o", "b", "Tab", "space"], None, [signal.SIGHUP]),
    ("about box", [], ["alt+o", "v"], "ﾊﾞｰｼﾞｮﾝ情報", [signal.SIGTERM]),
    ("file dialog", [], ["alt+f", "c"], None, [signal.SIGINT]),
    ("folder dialog", [], ["alt+f", "f"], "フォルダを指定して下さい", [signal.SIGHUP]),
]


def window_names():
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    return tree.count('"')


def caption_shown(caption):
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    return any(caption in line for line in tree.splitlines())


def run_box_case(program, work, case):
    name, arguments, keys, caption, signals = case
    what = "%s, %s" % (name, "+".join(signal.Signals(number).name for number in signals))
    errors = tempfile.TemporaryFile()
    started = subprocess.Popen([program] + [os.path.join(work, argument) for argument in arguments], cwd=work,
                               stdout=subprocess.DEVNULL, stderr=errors)
    try:
        deadline = time.monotonic() + 60

        def wait_for(condition, description):
            while not condition():
                if started.poll() is not None:
                    fail("%s: the program ended before %s (%d)" % (what, description, started.returncode))
                if time.monotonic() > deadline:
                    fail("%s: %s did not happen" % (what, description))
                time.sleep(0.05)

        wait_for(main_window, "the main window showed")
        if keys:
            subprocess.run(["xdotool", "windowfocus", "--sync", main_window()], check=True)
            before = window_names()
            subprocess.run(["xdotool", "key", "--clearmodifiers"] + keys, check=True)
            if caption is None:
                wait_for(lambda: window_names() > before, "the box opened")
                time.sleep(0.5)  # its contents are still being filled in
        if caption is not None:
            wait_for(lambda: caption_shown(caption), "the box \"%s\" opened" % caption)
        began = time.monotonic()
        for number in signals:
            started.send_signal(number)
        try:
            code = started.wait(timeout=LIMIT)
        except subprocess.TimeoutExpired:
            fail("%s: the program still runs %.0f s later" % (what, LIMIT))
        print("%s: ended after %.3f s with %d" % (what, time.monotonic() - began, code))
        if code != 0:
            errors.seek(0)
            fail("%s: exit status %d: %s" % (what, code, errors.read().decode(errors="replace")))
    finally:
        kill_if_running(started)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    args = parser.parse_args()
    for tool in ("xwininfo",):
        if shutil.which(tool) is None:
            print("skipped: %s is missing" % tool)
            sys.exit(77)

    with tempfile.TemporaryDirectory(prefix="pallimor-e2e-stop-") as work:
        archive = os.path.join(work, "HUGE.GRP")
        with open(archive, "wb") as out:
            out.write(b"\0TM++" + bytes(59))
            try:
                out.truncate(1 << 40)
            except OSError as error:
                print("skipped: no sparse file of 1 TiB here (%s)" % error)
                sys.exit(77)
        cases = ["sigterm"]
        if shutil.which("xdotool") is not None:
            cases.append("destroyed")
        else:
            print("note: xdotool is missing, the destroyed-window case is left out")
        for how in cases:
            run_case(os.path.abspath(args.program), archive, work, how)
        left = [name for name in os.listdir(work) if name != "HUGE.GRP"]
        if left:
            fail("files left in the working folder: %s" % left)
        if shutil.which("xdotool") is not None:
            # An empty file holds no image: its job ends at once and the
            # batch goes on to the next archive.
            with open(os.path.join(work, "SMALL.GRP"), "wb"):
                pass
            for case in BOX_CASES:
                run_box_case(os.path.abspath(args.program), work, case)
        else:
            print("note: xdotool is missing, the cases with a box open are left out")
    print("ok")


if __name__ == "__main__":
    main()
