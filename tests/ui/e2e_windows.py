#!/usr/bin/python3
"""pallimor-converter.exe under Wine writes what the Linux program writes.

Each program is copied into a folder of its own, where it writes its BMP
files, and started with the same archives on its command line: the bundled
samples, one of them under a Japanese name, and three long archives (300
copies of a sample's 640 x 480 image, packed by the Linux grpconv), during
which the progress box (a window titled "Process...") must be seen on the
display. The Linux program runs on the offscreen platform; the Windows one
on the virtual display, under Wine with a prefix of the test's own whose
fonts are replaced by IPAGothic (fonts-ipafont-gothic), so that its
Japanese texts are drawn. Once every file is there, each program gets a
close request (the Windows one as Windows sends it: taskkill, which posts
WM_CLOSE to its windows; the Linux one SIGTERM) and must end with status 0,
leaving no temporary. Then both folders hold the same names with the same
bytes. A second run ends the Windows program in the middle of the long
archives with the end of the session (wineboot --end-session, which sends
WM_QUERYENDSESSION and WM_ENDSESSION as a logoff does): it must end with
status 0, leaving only complete files, each the Linux program's.

    e2e_windows.py --program PALLIMOR-CONVERTER.EXE --linux PALLIMOR-CONVERTER
                   --grpconv LINUX-GRPCONV --emulator CMD --samples DIR
                   [--picture PNG] [--keep]

Run on a virtual X server (virtual_display.py). Exits 77 (a skip for ctest),
saying why, when the Linux programs, Wine, xwininfo, ImageMagick's import or
the IPA font is missing.
"""

import argparse
import fcntl
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
from pathlib import Path

from e2e_support import bmp_files, fail, kill_if_running, wait_for

SKIP = 77
PROGRESS_TITLE = "Process..."
MAIN_TITLE = "Pallimor Converter"
JAPANESE_ARCHIVE = "画像サンプル.grp"
IPA_FONT = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"
# The faces Qt's Windows font database asks for, in Wine's prefix, for
# Japanese and for the dialogs' own font.
REPLACED_FACES = ("MS UI Gothic", "MS Gothic", "MS PGothic", "Meiryo", "Meiryo UI", "Yu Gothic", "Yu Gothic UI",
                  "MS Shell Dlg", "MS Shell Dlg 2", "Tahoma", "Segoe UI")


def skip(why):
    print(f"SKIPPED: {why}")
    sys.exit(SKIP)


def listing(folder, program_name):
    return sorted(name for name in os.listdir(folder) if name != program_name)


def x_window_titles():
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    return [(match.group(1), match.group(2)) for match in re.finditer(r'(0x[0-9a-f]+) "([^"]*)"', tree)]


def window_titled(title):
    for window, name in x_window_titles():
        if name == title:
            return window
    return None


def take_picture(window, path):
    """The screen where `window` is, with what is above it: the progress box."""
    facts = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
    number = {key: int(re.search(rf"{key}:\s+(-?\d+)", facts).group(1))
              for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")}
    geometry = "%dx%d+%d+%d" % (number["Width"], number["Height"], number["Absolute upper-left X"],
                                number["Absolute upper-left Y"])
    subprocess.run(["import", "-window", "root", "-crop", geometry, "+repage", f"png:{path}"], check=True,
                   capture_output=True)


class Wine:
    """Wine through tools/wine-run, with a prefix of the test's own: one
    whose desktop lives on this test's display, and whose fonts are replaced
    by IPAGothic. Its wineserver is ended with the test."""

    def __init__(self, emulator, prefix):
        self.emulator = emulator
        self.environment = dict(os.environ, PALLIMOR_WINEPREFIX=str(prefix), WINEPREFIX=str(prefix))
        self.prefix = prefix

    def run(self, *command, **kwargs):
        return subprocess.run(self.emulator + list(command), env=self.environment, **kwargs)

    def start(self, *command, **kwargs):
        return subprocess.Popen(self.emulator + list(command), env=self.environment, **kwargs)

    def replace_fonts(self):
        marker = self.prefix / "pallimor-settings-1"
        if marker.exists():
            return
        lines = ["Windows Registry Editor Version 5.00", "", r"[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]"]
        lines += [f'"{face}"="IPAGothic"' for face in REPLACED_FACES]
        # Without a window manager, Wine draws the windows' frames and
        # captions itself, as Windows does.
        lines += ["", r"[HKEY_CURRENT_USER\Software\Wine\X11 Driver]", '"Managed"="N"']
        settings = self.prefix / "pallimor-fonts.reg"
        settings.write_text("\r\n".join(lines) + "\r\n", encoding="utf-16")
        self.run("regedit", "/S", "Z:" + str(settings).replace("/", "\\"), stdout=subprocess.DEVNULL,
                 stderr=subprocess.DEVNULL, check=True)
        marker.touch()

    def end(self):
        subprocess.run(["wineserver", "-k"], env=self.environment, stderr=subprocess.DEVNULL)


def copy_program(source, folder, name):
    folder.mkdir(parents=True)
    shutil.copy2(source, folder / name)
    return folder / name


def end_with_status(process, what, timeout=30):
    try:
        status = process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        fail(f"{what}: the program did not end within {timeout} s")
    if status != 0:
        fail(f"{what}: the program ended with status {status}, not 0")


def run_linux(program, archives, folder, expected_count):
    path = copy_program(program, folder, "pallimor-converter")
    process = subprocess.Popen([str(path)] + archives, cwd=folder.parent,
                               env=dict(os.environ, QT_QPA_PLATFORM="offscreen"),
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        wait_for(lambda: len(bmp_files(folder)) >= expected_count
                 and listing(folder, path.name) == bmp_files(folder), 120, "the Linux program's BMP files")
        process.send_signal(signal.SIGTERM)
        end_with_status(process, "the Linux program on SIGTERM")
    finally:
        kill_if_running(process)
    return bmp_files(folder)


def run_windows(wine, program, archives, folder, expected, picture):
    path = copy_program(program, folder, "pallimor-converter.exe")
    process = wine.start(str(path), *archives, cwd=folder.parent, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: process.poll() is None and window_titled(MAIN_TITLE), 60, "the Windows program's window")
        # Seen during the first long archive, whose images fill the preview.
        wait_for(lambda: any(name.startswith("LONGA") for name in os.listdir(folder)), 120,
                 "the first long archive's files")
        box = wait_for(lambda: window_titled(PROGRESS_TITLE), 60, f'the progress box ("{PROGRESS_TITLE}")')
        if picture:
            take_picture(window_titled(MAIN_TITLE), picture)
        print(f"ok: the progress box {box} was seen")
        wait_for(lambda: listing(folder, path.name) == expected, 180, "the Windows program's BMP files")
        wine.run("taskkill", "/im", path.name, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        end_with_status(process, "the Windows program on a close request (WM_CLOSE)")
    finally:
        kill_if_running(process)
    left = listing(folder, path.name)
    if left != expected:
        fail(f"after the end the folder holds {left}")


def end_session_during_batch(wine, program, archives, folder):
    """The session ends while a long batch runs: the program ends, leaving
    only complete files (each equal to the Linux one of the same name)."""
    path = copy_program(program, folder, "pallimor-converter.exe")
    process = wine.start(str(path), *archives, cwd=folder.parent, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: window_titled(PROGRESS_TITLE) and len(bmp_files(folder)) >= 3, 60,
                 "the long batch to be under way")
        ended = wine.run("wineboot", "--end-session", capture_output=True, timeout=60)
        if ended.returncode != 0:
            fail(f"wineboot --end-session failed: {ended.stderr!r}")
        end_with_status(process, "the end of the session (WM_ENDSESSION)")
        if len(bmp_files(folder)) >= 3 * 300:
            fail("the batch was over before the session ended: nothing was shown")
    finally:
        kill_if_running(process)
    return listing(folder, path.name)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True, type=Path)
    parser.add_argument("--linux", required=True, type=Path)
    parser.add_argument("--emulator", required=True)
    parser.add_argument("--samples", required=True, type=Path)
    parser.add_argument("--grpconv", required=True, type=Path)
    parser.add_argument("--picture", help="keep the picture of the progress box here")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()

    if not args.linux.is_file():
        skip(f"{args.linux} is not built (the release preset builds it)")
    for tool in ("xwininfo", "import", "wine", "wineserver"):
        if shutil.which(tool) is None:
            skip(f"{tool} is not installed (tools/install-deps installs it)")
    if not os.path.isfile(IPA_FONT):
        skip(f"{IPA_FONT} is missing (fonts-ipafont-gothic)")
    if not args.grpconv.is_file():
        skip(f"{args.grpconv} is not built (the release preset builds it)")

    emulator = [part for part in args.emulator.split(";") if part]
    cache = subprocess.run(["bash", "-c", f"source {Path(__file__).resolve().parents[2]}/tools/cache-dir.sh && "
                            "echo \"$pallimor_cache\""], capture_output=True, text=True).stdout.strip()
    wine = Wine(emulator, Path(cache) / "wine-desktop")
    # One run at a time in that prefix (from any clone): its wineserver
    # serves one display, and is ended with the run.
    Path(cache).mkdir(parents=True, exist_ok=True)
    lock = open(Path(cache) / "wine-desktop.run-lock", "w")
    fcntl.flock(lock, fcntl.LOCK_EX)
    work = Path(tempfile.mkdtemp(prefix="pallimor-e2e-windows-"))
    try:
        inputs = work / "archives"
        inputs.mkdir()
        archives = []
        for name in ("SCENE.GRP", "WIDE.GRP", "GLASS.GRP"):
            shutil.copy2(args.samples / name, inputs / name)
            archives.append(str(inputs / name))
        shutil.copy2(args.samples / "SCENE.GRP", inputs / JAPANESE_ARCHIVE)
        archives.append(str(inputs / JAPANESE_ARCHIVE))
        # Long archives, so that their progress box stays up to be seen and
        # the session can end in the middle: 300 copies of SCENE's first image.
        unpacked = work / "unpacked"
        subprocess.run([str(args.grpconv), "unpack", "-o", str(unpacked), str(args.samples / "SCENE.GRP")],
                       check=True, stdout=subprocess.DEVNULL)
        copies = work / "copies"
        copies.mkdir()
        for index in range(300):
            shutil.copy2(unpacked / "SCENE" / "SCENE00.PNG", copies / f"C{index:03}.PNG")
        long_archives = []
        for name in ("LONGA.GRP", "LONGB.GRP", "LONGC.GRP"):
            subprocess.run([str(args.grpconv), "pack", "-o", str(inputs / name), str(copies)], check=True,
                           stdout=subprocess.DEVNULL)
            long_archives.append(str(inputs / name))
        archives += long_archives

        linux_folder = work / "linux"
        # How many files to wait for: what grpconv writes for the same archives.
        reference = work / "grpconv"
        subprocess.run([str(args.grpconv), "-q", "-o", str(reference)] + archives, check=True)
        expected = run_linux(args.linux, archives, linux_folder, len(bmp_files(reference)))
        if expected != bmp_files(reference):
            fail(f"the Linux program wrote {len(expected)} files, grpconv {len(bmp_files(reference))}")
        if not any(name.startswith("画像サンプル") for name in expected):
            fail(f"the Linux program wrote no file for {JAPANESE_ARCHIVE}: {expected}")

        wine.run("cmd", "/c", "exit", stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wine.replace_fonts()
        windows_folder = work / "windows"
        run_windows(wine, args.program, archives, windows_folder, expected, args.picture)
        differing = [name for name in expected
                     if (windows_folder / name).read_bytes() != (linux_folder / name).read_bytes()]
        if differing:
            fail(f"{len(differing)} of {len(expected)} files differ from the Linux program's: {differing[:10]}")
        print(f"ok: {len(expected)} BMP files, all identical to the Linux program's; "
              f"status 0 on a close request, no temporary left")

        session_folder = work / "session"
        left = end_session_during_batch(wine, args.program, long_archives, session_folder)
        strays = [name for name in left if name not in expected]
        if strays:
            fail(f"the end of the session left {strays}")
        torn = [name for name in left if (session_folder / name).read_bytes() != (linux_folder / name).read_bytes()]
        if torn:
            fail(f"the end of the session left incomplete files: {torn}")
        print(f"ok: the end of the session (WM_ENDSESSION) ended the program during the batch, "
              f"{len(left)} complete files and no temporary left")
    finally:
        wine.end()
        lock.close()
        if args.keep:
            print(f"kept {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
