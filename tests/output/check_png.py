#!/usr/bin/python3
"""Reads PNG files with three independent readers (pngcheck, PIL and
ImageMagick) and compares what they see with the image that was encoded.

usage: check_png.py MANIFEST
Each line of MANIFEST is "WIDTH HEIGHT KIND RGBA INDICES PALETTE TRNS PNG".
KIND is "indexed" or "rgb". RGBA holds WIDTH * HEIGHT pixels of red, green,
blue, alpha bytes, rows top down, as any viewer must show the file. For
indexed files INDICES holds the palette index of every pixel, PALETTE the
768 bytes red, green, blue of the 256 entries, and TRNS the 256 opacities
of the tRNS chunk, or "-" when the file must have no tRNS chunk; for rgb
files all three are "-".

Files wider or taller than ImageMagick's policy allows (16,384 pixels on
Debian) are read by the other two only, and named.

Exits 0 when every reader agrees for every file, 1 (with one line per
mismatch) when any disagrees, and 77 when every reader that is there agrees
but one is missing (the missing ones are named).
"""
import shutil
import subprocess
import sys

try:
    from PIL import Image
except ImportError:
    Image = None


def read(path):
    if path == "-":
        return None
    with open(path, "rb") as f:
        return f.read()


def first_difference(got, want, width, size):
    for i, (a, b) in enumerate(zip(got, want)):
        if a != b:
            pixel = i // size
            return f"first difference at x={pixel % width} y={pixel // width}: {got[i]} instead of {want[i]}"
    return f"length {len(got)} instead of {len(want)}"


def check_pngcheck(path, kind, trns):
    run = subprocess.run(["pngcheck", "-v", path], capture_output=True, text=True)
    if run.returncode != 0:
        return "pngcheck: " + run.stdout.strip().splitlines()[-1]
    chunks = [line.split()[1] for line in run.stdout.splitlines() if line.strip().startswith("chunk ")]
    want = ["IHDR"] + (["PLTE"] + (["tRNS"] if trns is not None else []) if kind == "indexed" else [])
    want += ["IDAT", "IEND"]
    return None if chunks == want else f"pngcheck: chunks {chunks} instead of {want}"


def check_pil(path, width, height, kind, rgba, indices, palette, trns):
    with Image.open(path) as image:
        if image.format != "PNG":
            return f"PIL: format {image.format}"
        if image.size != (width, height):
            return f"PIL: size {image.size} instead of {(width, height)}"
        want_mode = "P" if kind == "indexed" else "RGB"
        if image.mode != want_mode:
            return f"PIL: mode {image.mode} instead of {want_mode}"
        if kind == "indexed":
            if bytes(image.getpalette()) != palette:
                return "PIL: palette " + first_difference(bytes(image.getpalette()), palette, 256, 3)
            if image.tobytes() != indices:
                return "PIL: indices " + first_difference(image.tobytes(), indices, width, 1)
            got_trns = image.info.get("transparency")
            if trns is None and got_trns is not None:
                return "PIL: a tRNS chunk where none belongs"
            if trns is not None and got_trns != trns:
                if not isinstance(got_trns, bytes):
                    return f"PIL: transparency {got_trns!r} instead of 256 opacities"
                return "PIL: opacities " + first_difference(got_trns, trns, 256, 1)
        got = image.convert("RGBA").tobytes()
    return None if got == rgba else "PIL: RGBA " + first_difference(got, rgba, width, 4)


def magick_limits():
    """The widest and tallest image ImageMagick's policy lets it read."""
    run = subprocess.run(["convert", "-list", "resource"], capture_output=True, text=True)
    limits = {}
    for line in run.stdout.splitlines():
        name, _, value = line.strip().partition(":")
        value = value.strip()
        if name in ("Width", "Height"):
            scale = {"KP": 1000, "MP": 1000**2, "GP": 1000**3, "KiP": 1024, "MiP": 1024**2}
            for suffix, factor in scale.items():
                if value.endswith(suffix):
                    limits[name] = int(float(value[: -len(suffix)]) * factor)
                    break
            else:
                limits[name] = int(value) if value.isdigit() else 1 << 31
    return limits.get("Width", 1 << 31), limits.get("Height", 1 << 31)


def check_magick(path, width, height, rgba):
    size = subprocess.run(["convert", path, "-format", "%w %h", "info:"], capture_output=True, text=True)
    if size.returncode != 0:
        return "ImageMagick: " + size.stderr.strip()
    if size.stdout.split() != [str(width), str(height)]:
        return f"ImageMagick: size {size.stdout.strip()} instead of {width} {height}"
    pixels = subprocess.run(["convert", path, "-depth", "8", "rgba:-"], capture_output=True)
    if pixels.returncode != 0:
        return "ImageMagick: " + pixels.stderr.decode(errors="replace").strip()
    got = pixels.stdout
    return None if got == rgba else "ImageMagick: " + first_difference(got, rgba, width, 4)


def main():
    missing = []
    if shutil.which("pngcheck") is None:
        missing.append("pngcheck")
    if Image is None:
        missing.append("PIL")
    if shutil.which("convert") is None:
        missing.append("ImageMagick")
    failures = 0
    magick_width, magick_height = magick_limits() if "ImageMagick" not in missing else (0, 0)
    beyond_magick = []
    with open(sys.argv[1]) as lines:
        for line in lines:
            if not line.strip():
                continue
            width, height, kind, rgba, indices, palette, trns, path = line.rstrip("\n").split(" ", 7)
            width, height = int(width), int(height)
            rgba, indices, palette, trns = read(rgba), read(indices), read(palette), read(trns)
            problems = []
            if "pngcheck" not in missing:
                problems.append(check_pngcheck(path, kind, trns))
            if "PIL" not in missing:
                problems.append(check_pil(path, width, height, kind, rgba, indices, palette, trns))
            if "ImageMagick" not in missing:
                if width > magick_width or height > magick_height:
                    beyond_magick.append(path)
                else:
                    problems.append(check_magick(path, width, height, rgba))
            for problem in problems:
                if problem:
                    print(f"{path}: {problem}")
                    failures += 1
    for path in beyond_magick:
        print(f"{path}: larger than ImageMagick's policy lets it read; pngcheck and PIL only")
    if failures:
        return 1
    if missing:
        print("not checked with " + ", ".join(missing) + " (not installed); the others agree")
        return 77
    return 0


if __name__ == "__main__":
    sys.exit(main())
