#!/usr/bin/env python3
"""Draws the window and packaging icons (a rounded tile with a stepped block mark) as PNG files.

Run from anywhere: python3 icons/make_icons.py. Needs only the standard library.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = 4  # per axis, for smooth edges


def inside_rounded_square(x, y, radius):
    # Unit square [0,1]^2 with rounded corners.
    cx = min(max(x, radius), 1 - radius)
    cy = min(max(y, radius), 1 - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def inside_mark(x, y):
    # Three stacked blocks stepping up to the right, like a staircase of cubes.
    blocks = [(0.22, 0.58, 0.40, 0.76), (0.41, 0.40, 0.59, 0.76), (0.60, 0.22, 0.78, 0.76)]
    return any(x0 <= x <= x1 and y0 <= y <= y1 for x0, y0, x1, y1 in blocks)


def colour_at(x, y):
    if not inside_rounded_square(x, y, 0.22):
        return None
    if inside_mark(x, y):
        return (236, 253, 245)
    # Diagonal green-to-teal gradient.
    t = (x + y) / 2
    top, bottom = (34, 197, 94), (13, 110, 110)
    return tuple(round(a + (b - a) * t) for a, b in zip(top, bottom))


def render(size):
    rows = []
    for py in range(size):
        row = bytearray([0])  # filter: none
        for px in range(size):
            r = g = b = a = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = colour_at((px + (sx + 0.5) / SAMPLES) / size, (py + (sy + 0.5) / SAMPLES) / size)
                    if c:
                        r, g, b, a = r + c[0], g + c[1], b + c[2], a + 1
            if a:
                row += bytes((round(r / a), round(g / a), round(b / a), round(255 * a / SAMPLES ** 2)))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return b"".join(rows)


def png(size, pixels):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(pixels, 9)) + chunk(b"IEND", b"")


for name, size in (("32x32.png", 32), ("128x128.png", 128), ("128x128@2x.png", 256)):
    with open(os.path.join(HERE, name), "wb") as out:
        out.write(png(size, render(size)))
