#!/usr/bin/env python3
"""Makes the Windows release zip twice with tools/package-windows from the
Windows build at hand and checks what it holds: exactly grpconv.exe (a
64-bit Windows program), the two READMEs (UTF-8 with a byte order mark,
CRLF line ends, no placeholder left, the version named) and one licence
text for each library grpconv.exe links, each recognised by words of its
own; and that the two zips are the same bytes. Exit status 77 (skipped)
when grpconv.exe has not been built."""
import argparse
import pathlib
import re
import struct
import subprocess
import sys
import tempfile
import zipfile

LICENCES = {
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

if not (pathlib.Path(args.build_dir) / "src" / "cli" / "grpconv.exe").is_file():
    print(f"skipped: {args.build_dir} has no grpconv.exe (build the windows preset)")
    sys.exit(77)

failures = []
with tempfile.TemporaryDirectory() as scratch:
    zips = []
    for attempt in ("first", "second"):
        made = subprocess.run([sys.executable, args.script, "--no-build", "--build-dir", args.build_dir,
                               "--output", f"{scratch}/{attempt}"], capture_output=True, text=True)
        if made.returncode != 0:
            sys.exit(f"package-windows failed:\n{made.stdout}{made.stderr}")
        zips.append(pathlib.Path(made.stdout.strip().splitlines()[-1]))

    name = f"pallimor-grpconv-{args.version}-windows-x86_64"
    if zips[0].name != f"{name}.zip":
        failures.append(f"the zip is named {zips[0].name}, not {name}.zip")
    if zips[0].read_bytes() != zips[1].read_bytes():
        failures.append("two zips of the same build differ")

    with zipfile.ZipFile(zips[0]) as archive:
        if archive.testzip() is not None:
            failures.append(f"{archive.testzip()} is damaged")
        expected = sorted([f"{name}/grpconv.exe", f"{name}/README-en.txt", f"{name}/README-ja.txt"]
                          + [f"{name}/licenses/{licence}" for licence in LICENCES])
        if sorted(archive.namelist()) != expected:
            failures.append(f"the zip holds {sorted(archive.namelist())}, not {expected}")
        members = set(archive.namelist())

        def read(member):
            return archive.read(f"{name}/{member}") if f"{name}/{member}" in members else b""

        exe = read("grpconv.exe")
        pe = struct.unpack_from("<I", exe, 0x3C)[0] if len(exe) > 0x40 and exe[:2] == b"MZ" else None
        if pe is None or exe[pe:pe + 4] != b"PE\0\0" or struct.unpack_from("<H", exe, pe + 4)[0] != 0x8664:
            failures.append("grpconv.exe is not a 64-bit Windows program")

        for readme, words in (("README-en.txt", "Licences"), ("README-ja.txt", "ライセンス")):
            data = read(readme)
            if not data.startswith(b"\xef\xbb\xbf"):
                failures.append(f"{readme} does not start with UTF-8's byte order mark")
            text = data[3:].decode("utf-8", errors="replace")
            if re.search(r"(?<!\r)\n", text):
                failures.append(f"{readme} has a line end without CR")
            if re.search(r"@[A-Z_]+@", text):
                failures.append(f"{readme} has a placeholder left")
            for wanted in (f"grpconv {args.version}", words, "licenses\\gcc-runtime.txt"):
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
