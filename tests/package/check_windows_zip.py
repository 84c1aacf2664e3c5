#!/usr/bin/env python3
"""Makes the Windows release zip twice with tools/package-windows from the
Windows build at hand and checks what it holds: exactly pallimor-converter.exe
(a 64-bit Windows program of the GUI subsystem, with its icon and version
information) and grpconv.exe (a 64-bit console program), the two READMEs and
SOURCE.txt (UTF-8 with a byte order mark, CRLF line ends, no placeholder
left, the version named, both programs explained), one licence text for
each library the programs link, each recognised by words of its own, the
notices of the third-party code in Qt, and the program's source (a tar of
this commit, holding the scripts that rebuild it); and that the two zips
are the same bytes. Exit status 77 (skipped) when the programs have not
been built."""
import argparse
import io
import pathlib
import re
import struct
import subprocess
import sys
import tarfile
import tempfile
import zipfile

LICENCES = {
    "Qt.txt": "qtbase-everywhere-src",
    "LGPL-3.txt": "GNU LESSER GENERAL PUBLIC LICENSE",
    "Qt-third-party.txt": "Data Compression Library (zlib)",
    "libdeflate.txt": "Permission is hereby granted",
    "libspng.txt": "Redistribution and use in source and binary forms",
    "zlib.txt": "Jean-loup Gailly",
    "mingw-w64.txt": "winpthreads",
    "gcc-runtime.txt": "GCC RUNTIME LIBRARY EXCEPTION",
    "GPL-3.txt": "GNU GENERAL PUBLIC LICENSE",
    "CLI11.txt": "CLI11",
    "nlohmann-json.txt": "Niels Lohmann",
}

parser = argparse.ArgumentParser()
parser.add_argument("--script", required=True)
parser.add_argument("--build-dir", required=True)
parser.add_argument("--version", required=True)
args = parser.parse_args()

for built in ("src/cli/grpconv.exe", "src/ui/pallimor-converter.exe"):
    if not (pathlib.Path(args.build_dir) / built).is_file():
        print(f"skipped: {args.build_dir} has no {built} (build the windows preset)")
        sys.exit(77)
# The optional header's Subsystem field: 2 for the GUI, 3 for the console.
SUBSYSTEMS = {"pallimor-converter.exe": 2, "grpconv.exe": 3}

failures = []
with tempfile.TemporaryDirectory() as scratch:
    zips = []
    for attempt in ("first", "second"):
        made = subprocess.run([sys.executable, args.script, "--no-build", "--build-dir", args.build_dir,
                               "--output", f"{scratch}/{attempt}"], capture_output=True, text=True)
        if made.returncode != 0:
            sys.exit(f"package-windows failed:\n{made.stdout}{made.stderr}")
        zips.append(pathlib.Path(made.stdout.strip().splitlines()[-1]))

    name = f"pallimor-converter-{args.version}-windows-x86_64"
    if zips[0].name != f"{name}.zip":
        failures.append(f"the zip is named {zips[0].name}, not {name}.zip")
    if zips[0].read_bytes() != zips[1].read_bytes():
        failures.append("two zips of the same build differ")

    with zipfile.ZipFile(zips[0]) as archive:
        if archive.testzip() is not None:
            failures.append(f"{archive.testzip()} is damaged")
        source = f"source/pallimor-converter-{args.version}.tar.gz"
        expected = sorted([f"{name}/{member}" for member in SUBSYSTEMS]
                          + [f"{name}/{member}" for member in ("README-en.txt", "README-ja.txt", "SOURCE.txt", source)]
                          + [f"{name}/licenses/{licence}" for licence in LICENCES])
        if sorted(archive.namelist()) != expected:
            failures.append(f"the zip holds {sorted(archive.namelist())}, not {expected}")
        members = set(archive.namelist())

        def read(member):
            return archive.read(f"{name}/{member}") if f"{name}/{member}" in members else b""

        for program, subsystem in SUBSYSTEMS.items():
            exe = read(program)
            pe = struct.unpack_from("<I", exe, 0x3C)[0] if len(exe) > 0x40 and exe[:2] == b"MZ" else None
            if pe is None or exe[pe:pe + 4] != b"PE\0\0" or struct.unpack_from("<H", exe, pe + 4)[0] != 0x8664:
                failures.append(f"{program} is not a 64-bit Windows program")
                continue
            if struct.unpack_from("<H", exe, pe + 24 + 68)[0] != subsystem:
                failures.append(f"{program} is not of subsystem {subsystem}")
        # Its icon and version information, as UTF-16 texts of its resources.
        converter = read("pallimor-converter.exe")
        for words in ("ProductName", "Pallimor Converter", args.version, "IDI_ICON1"):
            if words.encode("utf-16-le") not in converter:
                failures.append(f"pallimor-converter.exe has no {words!r} in its resources")
        # Qt's Japanese texts, which a Windows machine has no folder of: rcc
        # keeps each file's name as UTF-16 (big-endian), its bytes perhaps compressed.
        if "qtbase_ja.qm".encode("utf-16-be") not in converter:
            failures.append("pallimor-converter.exe holds no qtbase_ja.qm")

        with tarfile.open(fileobj=io.BytesIO(read(source)), mode="r:gz") as tar:
            names = set(tar.getnames())
        for script in ("tools/build-windows-qt", "tools/package-windows", "tools/install-deps", "CMakePresets.json",
                       "src/ui/program_entry.cpp"):
            if f"pallimor-converter-{args.version}/{script}" not in names:
                failures.append(f"the source holds no {script}")

        for readme, words in (("README-en.txt", "Licences"), ("README-ja.txt", "ライセンス"),
                              ("SOURCE.txt", "qt6-base")):
            data = read(readme)
            if not data.startswith(b"\xef\xbb\xbf"):
                failures.append(f"{readme} does not start with UTF-8's byte order mark")
            text = data[3:].decode("utf-8", errors="replace")
            if re.search(r"(?<!\r)\n", text):
                failures.append(f"{readme} has a line end without CR")
            if re.search(r"@[A-Z_]+@", text):
                failures.append(f"{readme} has a placeholder left")
            for wanted in (args.version, words, "pallimor-converter.exe", "grpconv.exe", "licenses\\LGPL-3.txt"):
                if wanted not in text:
                    failures.append(f"{readme} does not say {wanted!r}")

        for licence, words in LICENCES.items():
            text = read(f"licenses/{licence}").decode("utf-8", errors="replace")
            if words not in text:
                failures.append(f"licenses/{licence} does not say {words!r}")

for failure in failures:
    print(f"FAIL: {failure}")
print("zip contents as expected" if not failures else f"{len(failures)} problem(s)")
sys.exit(1 if failures else 0)
