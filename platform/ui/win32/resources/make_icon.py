#!/usr/bin/env python3
"""Draws the program's icon, a return arrow (the line break) in blue, at 16, 32 and 48 pixels, and
writes it as a Windows .ico of 32-bit images. Drawn, not stored, so that the repository holds no
binary that cannot be read."""
import struct
import sys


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


def main(out):
    sizes = [16, 32, 48]
    images = [image(n) for n in sizes]
    data = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for n, img in zip(sizes, images):
        data += struct.pack("<BBBBHHII", n, n, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    with open(out, "wb") as f:
        f.write(data + b"".join(images))


if __name__ == "__main__":
    main(sys.argv[1])
