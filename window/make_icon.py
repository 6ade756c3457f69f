#!/usr/bin/env python3
"""Draws the program's icon, a black two-pan balance on white, as a 32 x 32
PNG of 16 colours (4 bits per pixel, no transparency): flowscale.png beside
this script. The other sizes of the desktop's icon theme are the same
drawing scaled by nearest neighbour, so that they keep its colours:
icons/flowscale-N.png. Run it again after changing the drawing."""

import pathlib
import struct
import zlib

SIZE = 32
THEME_SIZES = (16, 22, 24, 48, 64, 128, 256)
BLACK, WHITE = 0, 15
# The 16 colours of the classic 4-bit palette; the drawing uses two of them.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]


def balance():
    pixels = [[WHITE] * SIZE for _ in range(SIZE)]

    def fill(x0, y0, x1, y1):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                pixels[y][x] = BLACK

    def line(x0, y0, x1, y1):
        steps = max(abs(x1 - x0), abs(y1 - y0))
        for i in range(steps + 1):
            pixels[y0 + round((y1 - y0) * i / steps)][x0 + round((x1 - x0) * i / steps)] = BLACK

    fill(14, 2, 17, 3)          # knob on top of the post
    fill(15, 4, 16, 26)         # post
    fill(3, 6, 28, 7)           # beam
    fill(12, 27, 19, 27)        # foot
    fill(9, 28, 22, 29)         # base
    for centre in (6, 26):      # the two pans on their cords
        fill(centre - 1, 8, centre, 8)
        line(centre - 1, 8, centre - 5, 18)
        line(centre, 8, centre + 4, 18)
        fill(centre - 5, 19, centre + 4, 19)
        fill(centre - 4, 20, centre + 3, 20)
        fill(centre - 2, 21, centre + 1, 21)
    return pixels


def scaled(pixels, size):
    """Each pixel takes the colour of the design's pixel under its centre."""
    def source(i):
        return (2 * i + 1) * SIZE // (2 * size)
    return [[pixels[source(y)][source(x)] for x in range(size)] for y in range(size)]


def png(pixels):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data)))

    rows = b"".join(
        b"\0" + bytes(row[x] << 4 | row[x + 1] for x in range(0, len(row), 2)) for row in pixels)
    header = struct.pack(">IIBBBBB", len(pixels), len(pixels), 4, 3, 0, 0, 0)  # 4-bit palette
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"PLTE", b"".join(bytes(c) for c in PALETTE))
            + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    picture = balance()
    here = pathlib.Path(__file__).parent
    (here / "flowscale.png").write_bytes(png(picture))
    (here / "icons").mkdir(exist_ok=True)
    for size in THEME_SIZES:
        (here / "icons" / f"flowscale-{size}.png").write_bytes(png(scaled(picture, size)))
    for row in picture:
        print("".join("#" if p == BLACK else "." for p in row))
