#!/usr/bin/python3
"""grpconv.exe under Wine writes the same bytes as the Linux grpconv.

Both builds convert the same inputs: the bundled samples and the archives
that comparison_archives makes (both layouts, many images, every kind of
alpha, damaged archives), below a folder and under names in Japanese
(kanji, kana, full-width letters). Each side works in a folder tree of its
own, of the same length, so that every limit on a path's length falls alike.
The runs: BMP files, BMP over a background, PNG files, RGB PNG files over a
background at the highest level, --tree into an output folder with a
Japanese name (and with PNG files and four jobs), a dry run, --version,
the help texts and usage errors, `info`, `unpack` of every archive, and `pack` of
each unpacked folder (and of a folder of loose images); then archives and a
folder named by paths longer than 260 characters, which Windows opens only
in their long form; and a search of a folder that holds symbolic links.
After each run the two output trees must hold the same names with the same
bytes, the exit statuses must match, and standard output
and error must read the same once each side's own folder is written as ROOT.

    compare_windows.py --linux GRPCONV --windows GRPCONV.EXE [--emulator CMD]
                       --maker COMPARISON_ARCHIVES --samples DIR [--keep]

--emulator is the command that runs a Windows program (a ';'-separated
list, as CMake gives it); without one, both programs are taken to run here,
which checks the script itself with two Linux builds. The script exits 77
(a skip for ctest) when a program it needs is missing, 1 when the outputs
differ, 0 when they are the same.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

SKIP = 77
TIMEOUT = 300

# Kanji, hiragana, katakana and full-width letters, with ASCII letters that
# the base-name rule upper-cases and a full stop that ends the base name.
JAPANESE_FOLDER = "資料フォルダ"
JAPANESE_SUBFOLDER = "ひらがなの下"
JAPANESE_ARCHIVE = "画像ファイルＡＢＣ_abc.set.grp"
JAPANESE_OUTPUT = "出力フォルダ"


def skip(why):
    print(f"SKIPPED: {why}")
    sys.exit(SKIP)


class Side:
    """One build, with its own folder tree and its own form of paths."""

    def __init__(self, name, program, emulator, root):
        self.name = name
        self.program = program
        self.emulator = emulator
        self.root = root
        self.windows = bool(emulator)
        self.seconds = 0.0

    def path(self, local, slash="\\"):
        """`local` as this side's program is given it: Z:\\... under Wine."""
        text = str(local)
        if not self.windows:
            return text
        return "Z:" + text.replace("/", slash)

    def run(self, args, cwd=None):
        command = self.emulator + [str(self.program)] + args
        env = dict(os.environ)
        if self.windows:
            env.setdefault("WINEDEBUG", "-all")
        started = time.monotonic()
        done = subprocess.run(command, cwd=cwd or self.root, env=env, capture_output=True, timeout=TIMEOUT)
        self.seconds += time.monotonic() - started
        return done.returncode, self.readable(done.stdout), self.readable(done.stderr)

    def readable(self, raw):
        """Output with this side's root written as ROOT and, under Wine, the
        separators in paths as '/'."""
        text = raw.decode("utf-8", errors="replace").replace("\r\n", "\n")
        if self.windows:
            for form in (self.path(self.root, "\\"), self.path(self.root, "/")):
                text = text.replace(form, "ROOT")
            text = text.replace("\\", "/")
        else:
            text = text.replace(str(self.root), "ROOT")
        return text


def tree(folder):
    """Every file below `folder`: relative name -> bytes."""
    files = {}
    for dirpath, _, filenames in os.walk(folder):
        for name in filenames:
            full = Path(dirpath, name)
            files[full.relative_to(folder).as_posix()] = full.read_bytes()
    return files


def sorted_lines(text):
    return "".join(sorted(text.splitlines(keepends=True)))


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i
    return min(len(a), len(b))


class Comparison:
    def __init__(self, linux, windows):
        self.linux = linux
        self.windows = windows
        self.faults = []
        self.files = 0

    def fault(self, run, text):
        self.faults.append(f"{run}: {text}")

    def run(self, name, args, outputs=(), expect_files=True, ordered=True):
        """Runs both sides. `args` is a function of the side giving its
        arguments; `outputs` are folders (relative to each root) whose trees
        must match afterwards; `ordered`: standard error must come in the
        same order (one job at a time)."""
        results = {}
        for side in (self.linux, self.windows):
            results[side.name] = side.run(args(side))
        (lcode, lout, lerr), (wcode, wout, werr) = results["linux"], results["windows"]
        if not ordered:
            # Several jobs report their archives' problems in the order they meet them.
            lerr, werr = sorted_lines(lerr), sorted_lines(werr)
        if lcode != wcode:
            self.fault(name, f"exit status {lcode} on Linux, {wcode} on Windows\n  Linux: {lerr}\n  Windows: {werr}")
        if lout != wout:
            self.fault(name, f"standard output differs:\n--- Linux\n{lout}--- Windows\n{wout}")
        if lerr != werr:
            self.fault(name, f"standard error differs:\n--- Linux\n{lerr}--- Windows\n{werr}")
        for output in outputs:
            self.compare_trees(name, output, expect_files)
        return lcode

    def compare_trees(self, run, output, expect_files):
        ours = tree(self.linux.root / output)
        theirs = tree(self.windows.root / output)
        if expect_files and not ours:
            self.fault(run, f"the Linux build wrote nothing into {output}")
        for name in sorted(ours.keys() - theirs.keys()):
            self.fault(run, f"{output}/{name} written on Linux only")
        for name in sorted(theirs.keys() - ours.keys()):
            self.fault(run, f"{output}/{name} written on Windows only")
        for name in sorted(ours.keys() & theirs.keys()):
            a, b = ours[name], theirs[name]
            if a != b:
                self.fault(run, f"{output}/{name}: {len(a)} bytes on Linux, {len(b)} on Windows, "
                                f"first difference at byte {first_difference(a, b)}")
        for name in sorted(ours.keys() | theirs.keys()):
            if Path(name).name.startswith(".pallimor-"):
                self.fault(run, f"{output}/{name}: a temporary was left behind")
        self.files += len(ours)


def make_inputs(maker, emulator, samples, inputs):
    """The inputs of both sides, made once and copied into each root."""
    made = inputs / "made"
    made.mkdir(parents=True)
    for sample in sorted(samples.glob("*.GRP")):
        shutil.copyfile(sample, inputs / sample.name)
    maker_path = str(made)
    if emulator:
        maker_path = "Z:" + maker_path.replace("/", "\\")
    env = dict(os.environ)
    env.setdefault("WINEDEBUG", "-all")
    done = subprocess.run(emulator + [str(maker), maker_path], env=env, capture_output=True, timeout=TIMEOUT)
    if emulator and done.returncode == SKIP:
        # The emulator's own status when it cannot run Windows programs here.
        skip(done.stderr.decode(errors="replace").strip() or "the emulator cannot run Windows programs here")
    if done.returncode != 0 or not any(made.iterdir()):
        sys.exit(f"comparison_archives failed ({done.returncode}): {done.stderr.decode(errors='replace')}")
    japanese = inputs / JAPANESE_FOLDER
    (japanese / JAPANESE_SUBFOLDER).mkdir(parents=True)
    shutil.copyfile(made / "ALPHACAT.GRP", japanese / JAPANESE_ARCHIVE)
    shutil.copyfile(made / "MIXED.GRP", japanese / JAPANESE_SUBFOLDER / "ｶﾀｶﾅ.GRP")
    shutil.copyfile(samples / "GLASS.GRP", japanese / JAPANESE_SUBFOLDER / "glass.grp")
    # Left out of every search: its name begins with a full stop.
    (inputs / ".hidden").mkdir()
    shutil.copyfile(made / "MIXED.GRP", inputs / ".hidden" / "HIDDEN.GRP")


def long_folder(root):
    """A folder below `root` whose path is longer than 260 characters, with
    a Japanese name at its end."""
    folder = Path("long")
    while len(str(root / folder)) <= 270:
        folder = folder / ("long-folder-name-" + "x" * 40)
    return folder / "長い道"


def archives(inputs):
    """Every archive below `inputs` that a search finds, relative to it."""
    found = []
    for dirpath, dirnames, filenames in os.walk(inputs):
        dirnames[:] = sorted(d for d in dirnames if not d.startswith("."))
        found += [Path(dirpath, f).relative_to(inputs.parent) for f in sorted(filenames)]
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--linux", required=True, type=Path)
    parser.add_argument("--windows", required=True, type=Path)
    parser.add_argument("--emulator", default="", help="';'-separated command that runs a Windows program")
    parser.add_argument("--maker", required=True, type=Path)
    parser.add_argument("--samples", required=True, type=Path)
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder and print it")
    options = parser.parse_args()
    for name in ("linux", "windows", "maker", "samples"):
        setattr(options, name, getattr(options, name).resolve())

    emulator = [word for word in options.emulator.split(";") if word]
    if not options.linux.is_file():
        skip(f"no Linux build of grpconv at {options.linux} (build the release preset first)")
    if not options.windows.is_file():
        skip(f"no Windows build of grpconv at {options.windows}")
    if not options.maker.is_file():
        skip(f"no comparison_archives at {options.maker}")
    if emulator and shutil.which(emulator[0]) is None:
        skip(f"{emulator[0]} is not installed: grpconv.exe cannot run here")

    scratch = Path(tempfile.mkdtemp(prefix="pallimor-compare-"))
    try:
        # Names of one length: only the drive letter makes the Windows paths longer.
        linux = Side("linux", options.linux, [], scratch / "lnx")
        windows = Side("windows", options.windows, emulator, scratch / "win")
        inputs = scratch / "inputs"
        make_inputs(options.maker, emulator if emulator else [], options.samples, inputs)
        for side in (linux, windows):
            shutil.copytree(inputs, side.root / "inputs")
            deep = side.root / long_folder(windows.root)
            deep.mkdir(parents=True)
            shutil.copyfile(inputs / "GLASS.GRP", deep / "GLASS.GRP")
            shutil.copyfile(inputs / JAPANESE_FOLDER / JAPANESE_ARCHIVE, deep / JAPANESE_ARCHIVE)
        comparison = compare(linux, windows)
    finally:
        if options.keep:
            print(f"kept {scratch}")
        else:
            shutil.rmtree(scratch, ignore_errors=True)

    if comparison.faults:
        print(f"{len(comparison.faults)} difference(s) between the Linux and the Windows grpconv:")
        for fault in comparison.faults:
            print(f"- {fault}")
        return 1
    print(f"the same {comparison.files} files, exit statuses and messages from both builds "
          f"({linux.seconds:.1f} s of runs on Linux, {windows.seconds:.1f} s on Windows)")
    return 0


def compare(linux, windows):
    c = Comparison(linux, windows)
    inputs = Path("inputs")

    def at(*relative, slash="\\"):
        return lambda side: side.path(side.root.joinpath(*relative), slash)

    def args(*parts):
        """Arguments: strings as they are, functions of the side applied."""
        return lambda side: [part(side) if callable(part) else part for part in parts]

    # A search of the whole folder: samples, made archives, Japanese names,
    # two archives of one base name (the later wins, with a warning). BMP
    # runs take one job: the pad bytes of a row narrower than its pad copy
    # the image buffer's first bytes, which past a tiny image's pixels are
    # what the job's previous image left there.
    c.run("BMP", args("-j", "1", "-o", at("out", "bmp"), at(inputs)), ["out/bmp"])
    c.run("BMP over a background", args("-j", "1", "-b", "336699", "-o", at("out", "bmp-b"), at(inputs)),
          ["out/bmp-b"])
    c.run("PNG", args("--format", "png", "-o", at("out", "png"), at(inputs)), ["out/png"], ordered=False)
    c.run("PNG over a background, level 12",
          args("-f", "png", "--png-level", "12", "-b", "#0000FF", "-o", at("out", "png-b"), at(inputs)),
          ["out/png-b"], ordered=False)
    # Folders kept, into a Japanese output folder; an archive named directly
    # goes to the output folder itself.
    c.run("--tree", args("--tree", "-j", "1", "-o", at("out", JAPANESE_OUTPUT), at(inputs),
                         at(inputs, JAPANESE_FOLDER, JAPANESE_ARCHIVE)), [f"out/{JAPANESE_OUTPUT}"])
    c.run("--tree, PNG, four jobs", args("--tree", "-f", "png", "-j", "4", "-o", at("out", "tree-png"), at(inputs)),
          ["out/tree-png"], ordered=False)
    c.run("--dry-run", args("-n", "-o", at("out", "dry"), at(inputs)), ["out/dry"], expect_files=False,
          ordered=False)
    # The texts grpconv prints for itself, and a usage error.
    for words in (["--version"], ["--help"], ["info", "--help"], ["unpack", "--help"], ["pack", "--help"],
                  ["-j", "0", "x.grp"], ["--format", "gif", "x.grp"]):
        c.run(" ".join(words), args(*words))

    every = archives(linux.root / inputs)
    # Forward slashes and a drive letter: the paths info prints are those given.
    c.run("info", args("info", *[at(archive, slash="/") for archive in every]))
    c.run("info, relative paths",
          lambda side: ["info"] + [archive.as_posix() for archive in every if archive.parent == inputs / "made"])

    unpacked = Path("out", "unpack")
    c.run("unpack", args("unpack", "-o", at(unpacked), *[at(archive) for archive in every]), [unpacked.as_posix()])

    # Each unpacked folder packed back, as both builds unpacked it. Pack
    # makes no folders.
    for side in (linux, windows):
        for folder in ("pack", "loose-pack", "long-pack"):
            (side.root / "out" / folder).mkdir(parents=True)
    for folder in sorted((linux.root / unpacked).iterdir()):
        c.run(f"pack {folder.name}",
              args("pack", "-o", at("out", "pack", folder.name + ".GRP"), at(unpacked, folder.name)))
    c.compare_trees("pack", "out/pack", True)
    # Beside the folder, under its Japanese name.
    japanese_base = "画像ファイルＡＢＣ_ABC"
    c.run("pack beside the folder", args("pack", at(unpacked, japanese_base)), [])
    c.compare_trees("pack beside the folder", unpacked.as_posix(), True)
    # A folder of loose images, PNG and BMP, without archive.json.
    for side in (linux, windows):
        loose = side.root / "out" / "loose"
        loose.mkdir(parents=True)
        for name in ("MIXED00.PNG", "MIXED03.PNG", "GLASS00.PNG"):
            shutil.copyfile(side.root / "out" / "png" / name, loose / name)
        shutil.copyfile(side.root / "out" / "bmp" / "MIXED04.BMP", loose / "MIXED04.BMP")
    c.run("pack loose images", args("pack", "-o", at("out", "loose-pack", "LOOSE.GRP"), at("out", "loose")),
          ["out/loose-pack"])

    # Paths longer than 260 characters: archives and a folder named directly
    # (a search skips such paths, and output paths hold 255 bytes, alike on
    # both systems).
    deep = long_folder(windows.root)
    named = [at(deep, "GLASS.GRP"), at(deep, JAPANESE_ARCHIVE)]
    c.run("long paths, BMP", args("-o", at("out", "long-bmp"), *named), ["out/long-bmp"])
    c.run("long paths, PNG", args("-f", "png", "-o", at("out", "long-png"), *named), ["out/long-png"])
    c.run("long paths, info", args("info", *named))
    c.run("long paths, unpack", args("unpack", "-o", at("out", "long-unpack"), *named), ["out/long-unpack"])
    for side in (linux, windows):
        shutil.copytree(side.root / unpacked / "GLASS", side.root / deep / "GLASS")
    c.run("long paths, pack", args("pack", "-o", at("out", "long-pack", "GLASS.GRP"), at(deep, "GLASS")),
          ["out/long-pack"])

    # Links in a searched folder, made on Linux: Wine shows them to
    # grpconv.exe as reparse points. A search enters no link to a folder (a
    # folder of archives here, and a loop) and converts an archive reached
    # through a link to it; a folder named through a link is searched.
    for side in (linux, windows):
        links = side.root / "links"
        (links / "real").mkdir(parents=True)
        shutil.copyfile(side.root / inputs / "GLASS.GRP", links / "real" / "GLASS.GRP")
        os.symlink(side.root / inputs / "made", links / "made-link", target_is_directory=True)
        os.symlink(links, links / "real" / "loop", target_is_directory=True)
        os.symlink(side.root / inputs / "SCENE.GRP", links / "LINKED.GRP")
    c.run("links in a search", args("--tree", "-j", "1", "-o", at("out", "links"), at("links")), ["out/links"])
    c.run("a folder named through a link", args("-j", "1", "-o", at("out", "through-link"), at("links", "made-link")),
          ["out/through-link"])
    return c


if __name__ == "__main__":
    sys.exit(main())
