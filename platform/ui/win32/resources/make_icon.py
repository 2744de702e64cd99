#!/usr/bin/env python3
"""Draws the program's icon, a return arrow (the line break) in blue, at every size Windows asks for
(16, 32 and 48 pixels, the 20, 24, 40 and 64 of the scales between, and 256 for Explorer's large
views), and writes it as a Windows .ico of 32-bit images, the largest as PNG as Windows expects it.
With --png, the same drawing as one PNG for each size a Linux desktop shows, into a folder:
tavrolin-SIZE.png. Drawn, not stored, so that the repository holds no binary that cannot be read.

Usage: make_icon.py OUT.ico | make_icon.py --png FOLDER"""
import os
import struct
import sys
import zlib

SIZES = [16, 20, 24, 32, 40, 48, 64, 256]
# Those of the freedesktop icon theme's folders that a window's title, the task bar and a launcher use.
LINUX_SIZES = [16, 24, 32, 48, 64, 128, 256]


def pixels(size):
    """Rows from the top, each pixel (b, g, r, a): the arrow's shaft down the right, then left along
    the bottom to a head."""
    s = size / 16.0
    blue, clear = (200, 110, 20, 255), (0, 0, 0, 0)

    def inside(x, y):
        fx, fy = (x + 0.5) / s, (y + 0.5) / s
        shaft = 11 <= fx <= 13.5 and 2 <= fy <= 11.5
        bottom = 4 <= fx <= 13.5 and 9 <= fy <= 11.5
        head = fx >= 1.5 and fx <= 6 and abs(fy - 10.25) <= (fx - 1.5) * 1.0
        return shaft or bottom or head

    return [[blue if inside(x, y) else clear for x in range(size)] for y in range(size)]


def image(size):
    rows = pixels(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b"".join(bytes(p) for row in reversed(rows) for p in row)
    mask_row = ((size + 31) // 32) * 4
    mask = bytes(mask_row * size)  # the alpha channel decides; the AND mask lets everything through
    return header + colour + mask


def png(size):
    """The image as a PNG of 8-bit RGBA, rows from the top."""
    rows = pixels(size)
    raw = b"".join(b"\0" + b"".join(bytes((r, g, b, a)) for (b, g, r, a) in row) for row in rows)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main(out):
    sizes = SIZES
    images = [png(n) if n >= 256 else image(n) for n in sizes]
    data = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for n, img in zip(sizes, images):
        side = n if n < 256 else 0  # a byte each: 0 stands for 256
        data += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    with open(out, "wb") as f:
        f.write(data + b"".join(images))


def main_png(folder):
    os.makedirs(folder, exist_ok=True)
    for n in LINUX_SIZES:
        with open(os.path.join(folder, "tavrolin-%d.png" % n), "wb") as f:
            f.write(png(n))


if __name__ == "__main__":
    if sys.argv[1] == "--png":
        main_png(sys.argv[2])
    else:
        main(sys.argv[1])
