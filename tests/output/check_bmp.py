#!/usr/bin/python3
"""Reads BMP files with two independent decoders (PIL and ImageMagick) and
compares their pixels with the image that was encoded.

usage: check_bmp.py CONVERT MANIFEST
CONVERT is ImageMagick's convert program ("-" when it is not installed).
Each line of MANIFEST is "WIDTH HEIGHT EXPECTED BMP": EXPECTED holds
WIDTH * HEIGHT pixels of red, green, blue bytes, rows top down. Exits 0 when
every file decodes to its expected pixels in both decoders, 1 otherwise,
with one line per mismatch, and 77 when the decoder that is there agrees
but the other is missing (it is named).
"""
import os
import subprocess
import sys

try:
    from PIL import Image
except ImportError:
    Image = None


def first_difference(got, want, width):
    for i, (a, b) in enumerate(zip(got, want)):
        if a != b:
            pixel = i // 3
            return f"first difference at x={pixel % width} y={pixel // width}"
    return f"length {len(got)} instead of {len(want)}"


def check_pil(path, width, height, want):
    with Image.open(path) as image:
        if image.format != "BMP":
            return f"PIL: format {image.format}"
        if image.size != (width, height):
            return f"PIL: size {image.size} instead of {(width, height)}"
        got = image.convert("RGB").tobytes()
    return None if got == want else "PIL: " + first_difference(got, want, width)


def check_magick(convert, path, width, height, want):
    size = subprocess.run([convert, path, "-format", "%w %h", "info:"], capture_output=True, text=True)
    if size.returncode != 0:
        return "ImageMagick: " + size.stderr.strip()
    if size.stdout.split() != [str(width), str(height)]:
        return f"ImageMagick: size {size.stdout.strip()} instead of {width} {height}"
    pixels = subprocess.run([convert, path, "-depth", "8", "rgb:-"], capture_output=True)
    if pixels.returncode != 0:
        return "ImageMagick: " + pixels.stderr.decode(errors="replace").strip()
    got = pixels.stdout
    return None if got == want else "ImageMagick: " + first_difference(got, want, width)


def main():
    convert, manifest = sys.argv[1], sys.argv[2]
    if convert != "-" and not os.access(convert, os.X_OK):
        convert = "-"
    missing = [name for name, absent in (("PIL", Image is None), ("ImageMagick", convert == "-")) if absent]
    failures = 0
    with open(manifest) as lines:
        for line in lines:
            if not line.strip():
                continue
            width, height, expected, path = line.rstrip("\n").split(" ", 3)
            width, height = int(width), int(height)
            with open(expected, "rb") as f:
                want = f.read()
            problems = []
            if Image is not None:
                problems.append(check_pil(path, width, height, want))
            if convert != "-":
                problems.append(check_magick(convert, path, width, height, want))
            for problem in problems:
                if problem:
                    print(f"{path}: {problem}")
                    failures += 1
    if failures:
        return 1
    if missing:
        print("not checked with " + " or ".join(missing) + " (not installed); the other decoder agrees")
        return 77
    return 0


if __name__ == "__main__":
    sys.exit(main())
