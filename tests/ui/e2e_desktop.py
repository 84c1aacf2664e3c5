#!/usr/bin/python3
"""Runs the real desktop program on an X display with archives on its command
line, waits for its BMP files, takes a picture of its window and checks that
the client area is 640 x 480 and shows the top-left of the last image; then
ends the program with SIGTERM and expects a clean exit.

The files the program writes must equal those grpconv writes for the same
archives. Run under a virtual X server, for instance:
  xvfb-run -a -s "-screen 0 1024x768x24" e2e_desktop.py --program ... --grpconv ... ARCHIVE...

With --window-manager (openbox), all of it runs under that window manager,
and a user's session follows, driven with xdotool: in a long batch started
from the command line the first progress box opens where the later ones do,
in the main window's client area; the boxes take neither the focus nor an
open menu away, and Exit from that menu ends the program; the options and
about boxes stay above the boxes that appear while they are open; the first
warning of a batch opens over the main window; Qt's file dialog and colour
chooser speak Japanese. --pictures DIR keeps pictures of the screen there.
Exits 77 (skipped) when the window manager or xdotool is missing.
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


SKIPPED = 77
OPTIONS_CAPTION = "出力設定"
ABOUT_CAPTION = "ﾊﾞｰｼﾞｮﾝ情報"
PROGRESS_CAPTION = "Process..."
# Qt's own Japanese titles (from its catalogue qtbase_ja), not the program's.
OPEN_TITLE = "開く"
COLOR_TITLE = "色を選択"
WINDOW_LINE = re.compile(r'\s*(0x[0-9a-f]+) (?:"(.*)"|\(has no name\)): \(.*?\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s+\+(-?\d+)\+(-?\d+)')


def x_windows():
    """Every window on the display: (id, name, width, height, x, y) with
    the absolute position, from xwininfo's tree."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    found = []
    for line in tree.splitlines():
        match = WINDOW_LINE.match(line)
        if match:
            found.append((match.group(1), match.group(2) or "", int(match.group(3)), int(match.group(4)),
                          int(match.group(7)), int(match.group(8))))
    return found


def window_named(name, exclude=()):
    for window in x_windows():
        if window[1] == name and window[0] not in exclude and window[2] > 1:
            return window
    return None


def window_facts(window_id):
    text = subprocess.run(["xwininfo", "-id", window_id], capture_output=True, text=True).stdout
    facts = {}
    for line in text.splitlines():
        key, _, value = line.strip().partition(": ")
        facts[key] = value
    return facts


def is_viewable(window_id):
    return window_facts(window_id).get("Map State") == "IsViewable"


def frame_of(window_id):
    """The window manager's frame around a client window (the client
    itself when there is none): its id and its top-left corner."""
    facts = window_facts(window_id)
    if "Absolute upper-left X" not in facts:
        return None, None  # gone
    x = int(facts["Absolute upper-left X"]) - int(facts["Relative upper-left X"])
    y = int(facts["Absolute upper-left Y"]) - int(facts["Relative upper-left Y"])
    text = subprocess.run(["xwininfo", "-id", window_id, "-children"], capture_output=True, text=True).stdout
    parent = re.search(r"Parent window id: (0x[0-9a-f]+)", text).group(1)
    root = re.search(r"Root window id: (0x[0-9a-f]+)", text).group(1)
    return (window_id if parent == root else parent), (x, y)


def stacking_top_first():
    """The ids of the top-level windows, topmost first."""
    text = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True).stdout
    return [match.group(1) for match in re.finditer(r"^\s+(0x[0-9a-f]+) ", text, re.M)]


def active_window():
    result = subprocess.run(["xdotool", "getactivewindow"], capture_output=True, text=True)
    return int(result.stdout.strip() or 0)


def keys(*names):
    subprocess.run(["xdotool", "key", "--clearmodifiers"] + list(names), check=True)


def screen_picture(path, windows):
    """The screen around the given windows (their frames), with a margin."""
    with tempfile.NamedTemporaryFile(suffix=".png") as screen:
        subprocess.run(["import", "-window", "root", "png:" + screen.name], check=True, capture_output=True)
        picture = Image.open(screen.name).convert("RGB")
    boxes = []
    for window in windows:
        facts = window_facts(window[0])
        _, (x, y) = frame_of(window[0])
        right = int(facts["Absolute upper-left X"]) + int(facts["Width"])
        bottom = int(facts["Absolute upper-left Y"]) + int(facts["Height"])
        boxes.append((x, y, right, bottom))
    margin = 12
    left = max(0, min(box[0] for box in boxes) - margin)
    top = max(0, min(box[1] for box in boxes) - margin)
    right = min(picture.width, max(box[2] for box in boxes) + margin)
    bottom = min(picture.height, max(box[3] for box in boxes) + margin)
    picture.crop((left, top, right, bottom)).save(path)


def start_window_manager(name):
    program = shutil.which(name)
    if program is None:
        print("SKIPPED: the window manager %s is not installed (tools/install-deps installs it)" % name)
        sys.exit(SKIPPED)
    if shutil.which("xdotool") is None:
        print("SKIPPED: xdotool is not installed (tools/install-deps installs it)")
        sys.exit(SKIPPED)
    manager = subprocess.Popen([program], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def running():
        if manager.poll() is not None:
            fail("%s ended at once with %d" % (name, manager.returncode))
        root = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True).stdout
        return "window id" in root

    wait_for(running, 10, name + " to manage the display")
    return manager


def end_program(program, how):
    try:
        code = program.wait(timeout=10)
    except subprocess.TimeoutExpired:
        fail("the program did not end after " + how)
    if code != 0:
        fail("the program ended with %d after %s" % (code, how))


def progress_box(exclude=()):
    return window_named(PROGRESS_CAPTION, exclude)


def next_box(program, seen, what):
    """Waits for a progress box that was not seen before (the next archive's);
    meanwhile no progress box may become the active window."""
    def appeared():
        if program.poll() is not None:
            fail("the program ended early with %d" % program.returncode)
        box = progress_box(seen)
        active = active_window()
        if any(active == int(window, 16) for window in seen | ({box[0]} if box else set())):
            fail("a progress box took the active window (%s)" % what)
        return box
    box = wait_for(appeared, 20, "the next archive's progress box (" + what + ")")
    seen.add(box[0])
    return box


def check_on_top(modal, box, what):
    """The modal box is raised over a progress box that has just appeared."""
    def above():
        order = stacking_top_first()
        modal_frame, _ = frame_of(modal[0])
        box_frame, _ = frame_of(box[0])
        if modal_frame is None:
            fail(what + " closed by itself")
        if box_frame is None or box_frame not in order:
            return None  # the box is gone, its archive done
        return order.index(modal_frame) < order.index(box_frame)

    deadline = time.monotonic() + 3
    while True:
        state = above()
        if state:
            return
        if state is None or time.monotonic() > deadline:
            fail("the progress box that appeared while %s was open covered it" % what)
        time.sleep(0.05)


def batch_under_window_manager(program_path, corpus, work, pictures):
    """A long batch from the command line: placement, focus, menu, modal boxes."""
    archives = sorted(os.path.join(corpus, name) for name in os.listdir(corpus))
    program = subprocess.Popen([program_path] + archives, cwd=os.path.join(work, "cwd"),
                               env=dict(os.environ, QT_QPA_PLATFORM="xcb"))
    try:
        main_window = wait_for(lambda: find_window(program), 10, "the program's window")
        client = (int(window_facts(main_window)["Absolute upper-left X"]),
                  int(window_facts(main_window)["Absolute upper-left Y"]))
        seen = set()
        first = next_box(program, seen, "the first")
        _, first_place = frame_of(first[0])
        second = next_box(program, seen, "the second")
        _, second_place = frame_of(second[0])
        offset = (first_place[0] - client[0], first_place[1] - client[1])
        if first_place != second_place or not (0 <= offset[0] < 100 and 0 <= offset[1] < 100):
            fail("the first progress box opened at %s, the second at %s; the main window's client area is at %s"
                 % (first_place, second_place, client))
        if active_window() != int(main_window, 16):
            fail("a progress box took the active window from the main window")

        for menu_keys, caption in ((("alt+o", "b"), OPTIONS_CAPTION), (("alt+o", "v"), ABOUT_CAPTION)):
            keys(*menu_keys)
            modal = wait_for(lambda: window_named(caption), 10, "the box " + caption)
            box = next_box(program, seen, "while " + caption + " is open")
            check_on_top(modal, box, caption)
            if active_window() != int(modal[0], 16):
                fail("the progress box took the active window from " + caption)
            keys("Escape")
            wait_for(lambda: window_named(caption) is None, 10, caption + " to close on Esc")

        keys("alt+f")
        menu = wait_for(lambda: next((w for w in x_windows() if w[1] == "pallimor-converter" and w[2] > 1
                                      and is_viewable(w[0])), None), 10, "the File menu to open")
        for _ in range(2):
            box = next_box(program, seen, "while the File menu is open")
            if not is_viewable(menu[0]):
                fail("the File menu closed when the next archive's progress box appeared")
        if pictures:
            screen_picture(os.path.join(pictures, "screenshot-menu-progress.png"), [(main_window,), box])
        keys("x")
        end_program(program, "Exit from the File menu during a batch")
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()
    return len(seen)


def dialogs_under_window_manager(program_path, archives, work, pictures):
    """The first warning of a batch over the main window; Qt's dialogs in
    Japanese, opened in a folder of archives."""
    folder = os.path.join(work, "archives")
    os.makedirs(folder)
    for archive in archives:
        shutil.copy2(archive, folder)
    missing = os.path.join(folder, "MISSING.GRP")
    program = subprocess.Popen([program_path, missing], cwd=folder,
                               env=dict(os.environ, QT_QPA_PLATFORM="xcb"))
    try:
        main_window = wait_for(lambda: find_window(program), 10, "the program's window")
        warning = wait_for(lambda: window_named(missing), 10, "the warning about " + missing)
        main_facts, warning_facts = window_facts(main_window), window_facts(warning[0])
        main_centre = [int(main_facts["Absolute upper-left " + axis]) + int(main_facts[size]) // 2
                       for axis, size in (("X", "Width"), ("Y", "Height"))]
        warning_centre = [int(warning_facts["Absolute upper-left " + axis]) + int(warning_facts[size]) // 2
                          for axis, size in (("X", "Width"), ("Y", "Height"))]
        if abs(main_centre[0] - warning_centre[0]) > 40 or abs(main_centre[1] - warning_centre[1]) > 60:
            fail("the first warning opened centred at %s, the main window's centre is %s" % (warning_centre, main_centre))
        keys("Return")
        wait_for(lambda: window_named(missing) is None, 10, "the warning to close on Enter")

        keys("alt+f", "c")
        dialog = wait_for(lambda: window_named(OPEN_TITLE), 10, "Qt's file dialog titled " + OPEN_TITLE)
        if pictures:
            time.sleep(0.5)  # the folder's entries are listed
            screen_picture(os.path.join(pictures, "screenshot-file-dialog.png"), [(main_window,), dialog])
        keys("Escape")
        wait_for(lambda: window_named(OPEN_TITLE) is None, 10, "the file dialog to close on Esc")

        keys("alt+o", "b")
        wait_for(lambda: window_named(OPTIONS_CAPTION), 10, "the options box")
        keys("Tab", "space")  # from the check box to the colour button
        chooser = wait_for(lambda: window_named(COLOR_TITLE), 10, "Qt's colour chooser titled " + COLOR_TITLE)
        if pictures:
            screen_picture(os.path.join(pictures, "screenshot-color-chooser.png"),
                           [(main_window,), window_named(OPTIONS_CAPTION), chooser])
        keys("Escape")
        wait_for(lambda: window_named(COLOR_TITLE) is None, 10, "the colour chooser to close on Esc")
        keys("Escape")
        wait_for(lambda: window_named(OPTIONS_CAPTION) is None, 10, "the options box to close on Esc")

        program.send_signal(signal.SIGTERM)
        end_program(program, "SIGTERM")
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--grpconv", required=True)
    parser.add_argument("--save", help="keep the window's picture here")
    parser.add_argument("--window-manager", help="run under this window manager, with a user's session (openbox)")
    parser.add_argument("--sample-maker", help="makes the long batch for the window manager's session")
    parser.add_argument("--pictures", help="keep pictures of the window manager's session in this folder")
    parser.add_argument("archives", nargs="+")
    args = parser.parse_args()
    archives = [os.path.abspath(path) for path in args.archives]
    manager = start_window_manager(args.window_manager) if args.window_manager else None
    try:
        run(args, archives)
    finally:
        if manager is not None:
            manager.terminate()
            manager.wait()


def run(args, archives):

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
            end_program(program, "SIGTERM")
        finally:
            if program.poll() is None:
                program.kill()
                program.wait()
        print("ok: %d files, client area 640 x 480 showing %s" % (len(expected_files), last))

        if args.window_manager:
            if not args.sample_maker:
                fail("--window-manager needs --sample-maker")
            corpus = os.path.join(work, "corpus")
            os.makedirs(corpus)
            # 300 images an archive, as in the batches users run: a box every few tenths of a second.
            subprocess.run([args.sample_maker, "corpus", corpus, "40", "300", "16", "16"], check=True,
                           stdout=subprocess.DEVNULL)
            shutil.rmtree(program_folder)
            os.makedirs(program_folder)
            shutil.copy2(args.program, program_path)
            boxes = batch_under_window_manager(program_path, corpus, work, args.pictures)
            print("ok: under %s, %d progress boxes opened in the client area, left the focus and the menu alone, "
                  "stayed below the modal boxes; Exit from the menu ended the batch" % (args.window_manager, boxes))
            dialogs_under_window_manager(program_path, archives, work, args.pictures)
            print("ok: the first warning opened over the main window; the file dialog (%s) and the colour chooser "
                  "(%s) speak Japanese" % (OPEN_TITLE, COLOR_TITLE))


if __name__ == "__main__":
    main()
