#!/usr/bin/python3
"""Runs the real desktop program on an X display with archives on its command
line, waits for its BMP files, takes a picture of its window and checks that
the client area is 640 x 480 and shows the top-left of the last image; then
ends the program with SIGTERM and expects a clean exit.

The files the program writes must equal those grpconv writes for the same
archives. Run under a virtual X server, for instance:
  virtual_display.py e2e_desktop.py --program ... --grpconv ... ARCHIVE...

With --window-manager (openbox), all of it runs under that window manager,
and a user's session follows, driven with xdotool: in a long batch started
from the command line the first progress box opens where the later ones do,
in the main window's client area; the boxes take neither the focus nor an
open menu away, and Exit from that menu ends the program; the options and
about boxes stay above the boxes that appear while they are open; the first
warning of a batch opens over the main window; Qt's file dialog and colour
chooser speak Japanese; after a batch the keys step the preview through the
last archive; under an English locale the texts and Qt's dialogs are
English. --pictures DIR keeps pictures of the screen there.
Exits 77 (skipped) when the window manager or xdotool is missing.
"""

import argparse
import json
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

from e2e_support import bmp_files, fail, kill_if_running, wait_for

TITLE = "Pallimor Converter"
CLIENT = (640, 480)


def same_bytes(a, b):
    with open(a, "rb") as left, open(b, "rb") as right:
        return left.read() == right.read()


def unpack_finished(manifest):
    """Whether the archive.json at `manifest` is a whole manifest: an unpack
    makes it the mark of an unfinished one before its first image."""
    try:
        with open(manifest, encoding="utf-8") as f:
            return "unfinished" not in json.load(f)
    except (OSError, ValueError):
        return False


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


def snapshot():
    """One look at the display, so that what is compared was true at one
    moment: the top-level windows topmost first, and for every window its
    name, size, absolute place and the top-level window it is in (the
    window manager's frame, or itself when unframed)."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    order, windows, ancestors = [], {}, []
    for line in tree.splitlines():
        match = WINDOW_LINE.match(line)
        if not match:
            continue
        depth = (len(line) - len(line.lstrip()) - 5) // 3
        ancestors = ancestors[:depth] + [match.group(1)]
        if depth == 0:
            order.append(match.group(1))
        windows[match.group(1)] = {"name": match.group(2) or "", "width": int(match.group(3)),
                                   "place": (int(match.group(7)), int(match.group(8))), "top": ancestors[0]}
    return order, windows


def framed(windows, window_id):
    """The place of the frame around a window the window manager shows;
    None while it has not framed it yet, or once it is hidden or gone."""
    window = windows.get(window_id)
    if window is None or window["top"] == window_id:
        return None
    return windows[window["top"]]["place"]


def framed_window(name):
    """A window of that name that the window manager has framed and shows."""
    _, windows = snapshot()
    for key, window in windows.items():
        if window["name"] == name and window["width"] > 1 and framed(windows, key) is not None:
            return (key,)
    return None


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


def is_popup(window_id):
    """Shown and not managed by the window manager: a menu, not a box."""
    facts = window_facts(window_id)
    return facts.get("Map State") == "IsViewable" and facts.get("Override Redirect State") == "yes"


def frame_of(window_id):
    """The window manager's frame around a client window (the client
    itself when there is none): its id and its top-left corner."""
    facts = window_facts(window_id)
    if "Absolute upper-left X" not in facts:
        return None, None  # gone
    x = int(facts["Absolute upper-left X"]) - int(facts["Relative upper-left X"])
    y = int(facts["Absolute upper-left Y"]) - int(facts["Relative upper-left Y"])
    text = subprocess.run(["xwininfo", "-id", window_id, "-children"], capture_output=True, text=True).stdout
    parent = re.search(r"Parent window id: (0x[0-9a-f]+)", text)
    root = re.search(r"Root window id: (0x[0-9a-f]+)", text)
    if parent is None or root is None:
        return None, None  # gone between the two looks
    return (window_id if parent.group(1) == root.group(1) else parent.group(1)), (x, y)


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
        frame, place = frame_of(window[0])
        if frame is None:
            continue  # gone meanwhile (a progress box whose archive is done)
        x, y = place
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
    messages = tempfile.TemporaryFile()
    manager = subprocess.Popen([program], stdout=subprocess.DEVNULL, stderr=messages)

    def running():
        if manager.poll() is not None:
            messages.seek(0)
            fail("%s ended at once with %d on display %s: %s" % (name, manager.returncode, os.environ.get("DISPLAY"),
                                                            messages.read().decode(errors="replace").strip()))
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


def managed_place(window_id):
    """The top-left corner of the window manager's frame around a viewable
    client window; None while the window manager has not framed and shown
    it yet, or once it is hidden or gone."""
    if not is_viewable(window_id):
        return None
    frame, place = frame_of(window_id)
    return place if frame not in (None, window_id) else None


def next_box(program, seen, what):
    """Waits for a progress box that was not seen before (the next archive's)
    and that the window manager has framed and shown, and returns it with its
    frame's place; meanwhile no progress box may become the active window.
    Under load a box may come and go between two looks: then the next one
    counts."""
    def appeared():
        if program.poll() is not None:
            fail("the program ended early with %d" % program.returncode)
        _, windows = snapshot()
        boxes = [key for key, window in windows.items() if window["name"] == PROGRESS_CAPTION and window["width"] > 1]
        active = active_window()
        if any(active == int(box, 16) for box in boxes) or any(active == int(box, 16) for box in seen):
            fail("a progress box took the active window (%s)" % what)
        for box in boxes:
            # Framed is not yet shown: openbox frames a window at (0, 0)
            # before it places and maps it.
            if box not in seen and framed(windows, box) is not None and is_viewable(box):
                _, windows = snapshot()  # the place once shown
                if framed(windows, box) is not None:
                    return (box,), framed(windows, box)
        return None
    box, place = wait_for(appeared, 60, "the next archive's progress box (" + what + ")")
    seen.add(box[0])
    return box, place


def check_on_top(program, modal, seen, what):
    """Progress boxes that appear while the modal box is open settle below
    it. The stacking is read while the box is shown and framed, until it is
    seen below the modal box; a box that is hidden or gone before it was
    seen at all proves nothing either way. Under load the window manager
    takes a while to stack a new box: a box covering the modal box counts
    against the program only when it stays on top for as long as it is
    shown (or 10 s), and the check fails once two boxes did."""
    def above(box):
        order, windows = snapshot()
        if framed(windows, box[0]) is None:
            return None  # the box is hidden or gone, its archive done
        if framed(windows, modal[0]) is None:
            time.sleep(1)  # a look while the window manager restacks may miss it
            order, windows = snapshot()
            if framed(windows, modal[0]) is None:
                fail(what + " closed by itself")
            if framed(windows, box[0]) is None:
                return None
        return order.index(windows[modal[0]]["top"]) < order.index(windows[box[0]]["top"])

    below = covering = 0
    for _ in range(40):
        box, _ = next_box(program, seen, "while " + what + " is open")
        deadline = time.monotonic() + 10
        state = above(box)
        seen_covering = state is False
        while state is False and time.monotonic() < deadline:
            time.sleep(0.05)
            state = above(box)
        if state:
            below += 1
        elif seen_covering:
            covering += 1
        if covering == 2:
            fail("the progress boxes that appeared while %s was open covered it" % what)
        if below == 2:
            return
    fail("no progress box stayed shown long enough while %s was open to read the stacking" % what)


def wait_until_active(window_id, seen, what):
    """The window manager gives the active window to a box it has just
    shown when it gets to it; a progress box must never have it meanwhile."""
    def active():
        now = active_window()
        if any(now == int(box, 16) for box in seen):
            fail("a progress box took the active window from " + what)
        return now == int(window_id, 16)
    wait_for(active, 20, what + " to be the active window")


def batch_under_window_manager(program_path, corpus, work, pictures):
    """A long batch from the command line: placement, focus, menu, modal boxes."""
    archives = sorted(os.path.join(corpus, name) for name in os.listdir(corpus))
    program = subprocess.Popen([program_path] + archives, cwd=os.path.join(work, "cwd"),
                               env=dict(os.environ, QT_QPA_PLATFORM="xcb"))
    try:
        main_window = wait_for(lambda: find_window(program), 10, "the program's window")
        seen = set()
        first, first_place = next_box(program, seen, "the first")
        second, second_place = next_box(program, seen, "the second")
        # Read once the window manager has surely placed the main window: a
        # look right after it appears may see it where the program asked.
        main_facts = window_facts(main_window)
        client = (int(main_facts["Absolute upper-left X"]), int(main_facts["Absolute upper-left Y"]))
        offset = (first_place[0] - client[0], first_place[1] - client[1])
        if first_place != second_place or not (0 <= offset[0] < 100 and 0 <= offset[1] < 100):
            fail("the first progress box opened at %s, the second at %s; the main window's client area is at %s"
                 % (first_place, second_place, client))
        wait_until_active(main_window, seen, "the main window")

        for menu_keys, caption in ((("alt+o", "b"), OPTIONS_CAPTION), (("alt+o", "v"), ABOUT_CAPTION)):
            wait_until_active(main_window, seen, "the main window")
            keys(*menu_keys)
            modal = wait_for(lambda: framed_window(caption), 20, "the box " + caption)
            wait_until_active(modal[0], seen, caption)
            check_on_top(program, modal, seen, caption)
            wait_until_active(modal[0], seen, caption)
            keys("Escape")
            wait_for(lambda: window_named(caption) is None, 10, caption + " to close on Esc")

        wait_until_active(main_window, seen, "the main window")
        keys("alt+f")
        # The menu is the program's popup: a window the window manager
        # leaves alone (override-redirect). A progress box too can be
        # shown under the program's name for a moment, unframed, as it
        # comes or goes; taken for the menu, it closed with its archive.
        menu = wait_for(lambda: next((w for w in x_windows() if w[1] == "pallimor-converter" and w[2] > 1
                                      and is_popup(w[0])), None), 10, "the File menu to open")
        for _ in range(2):
            box, _ = next_box(program, seen, "while the File menu is open")
            if not is_viewable(menu[0]):
                fail("the File menu %s closed when the next archive's progress box appeared (active window %s; "
                     "shown: %s)" % (menu, hex(active_window()),
                                     [w for w in x_windows() if w[2] > 1 and w[1] and is_viewable(w[0])]))
        if pictures:
            screen_picture(os.path.join(pictures, "screenshot-menu-progress.png"), [(main_window,), box])
        keys("x")
        end_program(program, "Exit from the File menu during a batch")
    finally:
        kill_if_running(program)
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

        def centres():
            """Both centres once the window manager has framed and shown the warning."""
            if managed_place(warning[0]) is None:
                return None
            found = []
            for facts in (window_facts(main_window), window_facts(warning[0])):
                found.append([int(facts["Absolute upper-left " + axis]) + int(facts[size]) // 2
                              for axis, size in (("X", "Width"), ("Y", "Height"))])
            return found

        def centred():
            found = centres()
            return found is not None and abs(found[0][0] - found[1][0]) <= 40 and abs(found[0][1] - found[1][1]) <= 60

        deadline = time.monotonic() + 20
        while not centred():
            if time.monotonic() > deadline:
                main_centre, warning_centre = centres() or (None, None)
                fail("the first warning opened centred at %s, the main window's centre is %s"
                     % (warning_centre, main_centre))
            time.sleep(0.1)
        wait_until_active(warning[0], set(), "the warning")
        keys("Return")
        wait_for(lambda: window_named(missing) is None, 10, "the warning to close on Enter")

        wait_until_active(main_window, set(), "the main window")
        keys("alt+f", "c")
        dialog = wait_for(lambda: window_named(OPEN_TITLE), 10, "Qt's file dialog titled " + OPEN_TITLE)
        wait_until_active(dialog[0], set(), "the file dialog")
        if pictures:
            time.sleep(0.5)  # the folder's entries are listed
            screen_picture(os.path.join(pictures, "screenshot-file-dialog.png"), [(main_window,), dialog])
        keys("Escape")
        wait_for(lambda: window_named(OPEN_TITLE) is None, 10, "the file dialog to close on Esc")

        wait_until_active(main_window, set(), "the main window")
        keys("alt+o", "b")
        options = wait_for(lambda: window_named(OPTIONS_CAPTION), 10, "the options box")
        wait_until_active(options[0], set(), "the options box")
        keys("Tab", "space")  # from the check box to the colour button
        chooser = wait_for(lambda: window_named(COLOR_TITLE), 10, "Qt's colour chooser titled " + COLOR_TITLE)
        wait_until_active(chooser[0], set(), "the colour chooser")
        if pictures:
            screen_picture(os.path.join(pictures, "screenshot-color-chooser.png"),
                           [(main_window,), window_named(OPTIONS_CAPTION), chooser])
        keys("Escape")
        wait_for(lambda: window_named(COLOR_TITLE) is None, 10, "the colour chooser to close on Esc")
        wait_until_active(options[0], set(), "the options box")
        keys("Escape")
        wait_for(lambda: window_named(OPTIONS_CAPTION) is None, 10, "the options box to close on Esc")

        program.send_signal(signal.SIGTERM)
        end_program(program, "SIGTERM")
    finally:
        kill_if_running(program)


def window_titled(pattern):
    """A window whose name matches the regular expression, or None."""
    for window in x_windows():
        if window[2] > 1 and re.fullmatch(pattern, window[1]):
            return window
    return None


def browsing_under_window_manager(program_path, archives, reference, work, pictures):
    """After the batch of the command line, Home and Right step the preview
    through the last archive: the caption names the image, and the client
    area shows exactly what grpconv wrote for it. Then the options box with
    its format and folder over the preview."""
    program = subprocess.Popen([program_path] + archives, cwd=os.path.join(work, "cwd"),
                               env=dict(os.environ, QT_QPA_PLATFORM="xcb"))
    try:
        main_window = wait_for(lambda: find_window(program), 10, "the program's window")
        base = os.path.basename(archives[-1]).split(".")[0].upper()
        own = [name for name in bmp_files(reference) if name[:-6] == base]
        # The batch is over when the last archive's last image is shown.
        expected = expected_client(os.path.join(reference, own[-1]))
        picture_path = os.path.join(work, "browse.png")
        wait_for(lambda: client_matches(take_picture(main_window, picture_path), expected), 30,
                 "the batch to end with " + own[-1])
        name = re.escape(os.path.basename(archives[-1]))
        for key, number in (("Home", 1), ("Right", 2)):
            wait_until_active(main_window, set(), "the main window")
            keys(key)
            wait_for(lambda: window_titled(r"%s %d/%d" % (name, number, len(own))), 10,
                     "the caption to name image %d of %d" % (number, len(own)))
            expected = expected_client(os.path.join(reference, own[number - 1]))
            wait_for(lambda: client_matches(take_picture(main_window, picture_path), expected), 10,
                     "the preview to show " + own[number - 1])
        if pictures:
            screen_picture(os.path.join(pictures, "screenshot-browsing.png"), [(main_window,)])
        keys("alt+o", "b")
        options = wait_for(lambda: window_named(OPTIONS_CAPTION), 10, "the options box")
        wait_until_active(options[0], set(), "the options box")
        if pictures:
            screen_picture(os.path.join(pictures, "screenshot-options.png"), [(main_window,), options])
        keys("Escape")
        wait_for(lambda: window_named(OPTIONS_CAPTION) is None, 10, "the options box to close on Esc")

        # File > Unpack of the first archive, typed into the file dialog, into
        # the program's folder; then again, which asks before replacing.
        output = os.path.dirname(program_path)
        unpacked = os.path.join(output, os.path.basename(archives[0]).split(".")[0].upper())
        question = "%s/ は既にあります。置き換えますか?" % unpacked
        for attempt in range(2):
            wait_until_active(main_window, set(), "the main window")
            keys("alt+f", "u")
            dialog = wait_for(lambda: window_named(OPEN_TITLE), 10, "the file dialog of Unpack")
            wait_until_active(dialog[0], set(), "the file dialog")
            subprocess.run(["xdotool", "type", "--delay", "5", archives[0]], check=True)
            keys("Return")
            if attempt == 0:
                wait_for(lambda: unpack_finished(os.path.join(unpacked, "archive.json")), 20,
                         "the archive to be unpacked into " + unpacked)
        box = wait_for(lambda: next((w for w in x_windows() if w[1] == TITLE and w[2] > 1 and w[2] < CLIENT[0]
                                     and managed_place(w[0]) is not None), None), 10, "the question: " + question)
        wait_until_active(box[0], set(), "the question")
        if pictures:
            screen_picture(os.path.join(pictures, "screenshot-unpack.png"), [(main_window,), box])
        before = os.path.getmtime(os.path.join(unpacked, "archive.json"))
        keys("Escape")  # No
        wait_for(lambda: managed_place(box[0]) is None, 10, "the question to close on Esc")
        time.sleep(0.5)
        if os.path.getmtime(os.path.join(unpacked, "archive.json")) != before:
            fail("No to the question replaced " + unpacked)
        program.send_signal(signal.SIGTERM)
        end_program(program, "SIGTERM")
    finally:
        kill_if_running(program)


def english_under_window_manager(program_path, archives, reference, work, pictures):
    """Under LANG=en_US.UTF-8 the program's own texts and Qt's dialogs are
    English: the options box and the file dialog."""
    environment = dict(os.environ, QT_QPA_PLATFORM="xcb", LANG="en_US.UTF-8", LANGUAGE="", LC_ALL="", LC_MESSAGES="")
    program = subprocess.Popen([program_path] + archives[:1], cwd=os.path.join(work, "cwd"), env=environment)
    try:
        main_window = wait_for(lambda: find_window(program), 10, "the program's window")
        # File > Convert is taken away while the archive's job runs. Its end
        # is seen only after its last image is: before the job has even
        # started, no progress box is shown either.
        base = os.path.basename(archives[0]).split(".")[0].upper()
        last = [name for name in bmp_files(reference) if name[:-6] == base][-1]
        expected = expected_client(os.path.join(reference, last))
        picture_path = os.path.join(work, "english.png")
        wait_for(lambda: client_matches(take_picture(main_window, picture_path), expected), 30,
                 "the archive's job to show " + last)
        wait_for(lambda: window_named(PROGRESS_CAPTION) is None, 30, "the archive's job to end")
        wait_until_active(main_window, set(), "the main window")
        keys("alt+f", "c")
        dialog = wait_for(lambda: window_named("Open"), 10, "Qt's file dialog titled Open")
        wait_until_active(dialog[0], set(), "the file dialog")
        keys("Escape")
        wait_for(lambda: window_named("Open") is None, 10, "the file dialog to close on Esc")
        wait_until_active(main_window, set(), "the main window")
        keys("alt+o", "b")
        options = wait_for(lambda: window_named("Output settings"), 10, "the options box titled Output settings")
        wait_until_active(options[0], set(), "the options box")
        if pictures:
            screen_picture(os.path.join(pictures, "screenshot-english.png"), [(main_window,), options])
        keys("Escape")
        wait_for(lambda: window_named("Output settings") is None, 10, "the options box to close on Esc")
        program.send_signal(signal.SIGTERM)
        end_program(program, "SIGTERM")
    finally:
        kill_if_running(program)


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
            kill_if_running(program)
        print("ok: %d files, client area 640 x 480 showing %s" % (len(expected_files), last))

        if args.window_manager:
            if not args.sample_maker:
                fail("--window-manager needs --sample-maker")
            corpus = os.path.join(work, "corpus")
            os.makedirs(corpus)
            # 300 images an archive, as in the batches users run: a box every few tenths of a second.
            subprocess.run([args.sample_maker, "corpus", corpus, "80", "300", "16", "16"], check=True,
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
            browsing_under_window_manager(program_path, archives, reference, work, args.pictures)
            print("ok: Home and Right stepped the preview through %s, each image as grpconv wrote it; "
                  "File > Unpack unpacked %s and asked before doing it again"
                  % (os.path.basename(archives[-1]), os.path.basename(archives[0])))
            english_under_window_manager(program_path, archives, reference, work, args.pictures)
            print("ok: under LANG=en_US.UTF-8 the options box and the file dialog speak English")


if __name__ == "__main__":
    main()
