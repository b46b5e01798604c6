#!/usr/bin/env python3
"""Draws the offline screen's bitmaps (banner, logo and the two splashes) as small PNG files.

Run from the repository root; it rewrites src/display/bitmaps/. Standard library only.
"""
import math
import struct
import zlib
from pathlib import Path

OUT = Path(__file__).resolve().parent.parent / "src" / "display" / "bitmaps"


def write_png(path, width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)  # no filter
        for x in range(width):
            rows.extend(pixel(x, y)[:3])

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    # 8-bit RGB: opaque bitmaps are copied onto the screen as they are.
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                     chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def ring(cx, cy, outer, inner, x, y):
    """How much of the pixel lies in the ring (0..1), with a soft edge."""
    d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
    return max(0.0, min(1.0, outer - d + 0.5, d - inner + 0.5))


def tail(cx, cy, outer, x, y):
    """The stroke that makes the ring a Q: from the ring's lower right outwards."""
    px, py = x + 0.5 - cx, y + 0.5 - cy
    along = (px + py) / math.sqrt(2)
    across = abs(px - py) / math.sqrt(2)
    if outer * 0.55 < along < outer * 1.25:
        return max(0.0, min(1.0, 4.0 - across))
    return 0.0


def mark(cx, cy, outer, x, y):
    return max(ring(cx, cy, outer, outer - 9, x, y), tail(cx, cy, outer, x, y))


def mix(a, b, t):
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(len(a)))


def banner(x, y, w=320, h=78):
    dark, light = (24, 48, 96), (70, 140, 200)
    colour = mix(dark, light, x / (w - 1))
    if y in (0, 1, h - 2, h - 1):
        colour = mix(colour, (255, 255, 255), 0.5)
    return colour + (255,)


OFFLINE_GREY = (0x5A, 0x5A, 0x5A)  # the offline screen's background


def logo(x, y):
    a = mark(39, 37, 30, x, y)
    return mix(OFFLINE_GREY, (0, 150, 160), a)


def splash_colour(x, y):
    back = mix((0, 110, 120), (0, 60, 90), y / 99)
    a = mark(100, 48, 34, x, y)
    return mix(back, (255, 255, 255), a) + (255,)


def splash_mono(x, y):
    a = mark(100, 48, 34, x, y)
    return mix((255, 255, 255), (0, 0, 0), a) + (255,)


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    write_png(OUT / "bitmap_183.png", 320, 78, banner)
    write_png(OUT / "bitmap_239.png", 78, 78, logo)
    write_png(OUT / "bitmap_193.png", 200, 100, splash_colour)
    write_png(OUT / "bitmap_168.png", 200, 100, splash_mono)


if __name__ == "__main__":
    main()
