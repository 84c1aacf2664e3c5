#!/usr/bin/env python3
"""Writes a Windows icon file (.ico) holding the given PNG images as they
are, each as one of its sizes (Windows takes PNG images in an icon since
Vista): windows_icon.py OUTPUT PNG..."""
import struct
import sys


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        sys.exit(f"windows_icon.py: not a PNG file")
    return struct.unpack(">II", data[16:24])


def main():
    output, *pngs = sys.argv[1:]
    images = [open(path, "rb").read() for path in pngs]
    header = struct.pack("<HHH", 0, 1, len(images))
    entries = b""
    offset = len(header) + 16 * len(images)
    for data in images:
        width, height = png_size(data)
        # 0 stands for 256 in the directory's one-byte sizes.
        entries += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(output, "wb") as icon:
        icon.write(header + entries + b"".join(images))


if __name__ == "__main__":
    main()
