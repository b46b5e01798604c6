#!/usr/bin/env python3
"""Draws the offline screen's bitmaps (banner, logo and the two splashes) as pixel files.

Each file holds its width and height (32-bit little-endian), then its rows of 32-bit
little-endian 0xffRRGGBB pixels, top row first: the program shows them as it starts and takes
them as they are, where a compressed image would cost a decode each.
Run from the repository root; it rewrites src/display/bitmaps/. Standard library only.
"""
import math
import struct
from pathlib import Path

OUT = Path(__file__).resolve().parent.parent / "src" / "display" / "bitmaps"


def write_pixels(path, width, height, pixel):
    data = bytearray(struct.pack("<II", width, height))
    for y in range(height):
        for x in range(width):
            r, g, b = pixel(x, y)[:3]
            data.extend(struct.pack("<I", 0xFF000000 | r << 16 | g << 8 | b))
    path.write_bytes(bytes(data))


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
    for old in OUT.glob("bitmap_*"):
        old.unlink()
    write_pixels(OUT / "bitmap_183.pixels", 320, 78, banner)
    write_pixels(OUT / "bitmap_239.pixels", 78, 78, logo)
    write_pixels(OUT / "bitmap_193.pixels", 200, 100, splash_colour)
    write_pixels(OUT / "bitmap_168.pixels", 200, 100, splash_mono)


if __name__ == "__main__":
    main()
