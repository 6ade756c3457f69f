#!/usr/bin/env python3
"""Checks that every hicolor icon under the folder $1 is the 32 x 32 design
scaled by nearest neighbour, in the design's 16 colours:
    check_icons.py ICONS_FOLDER
Reads the PNGs that window/make_icon.py writes: 4-bit palette, no filter."""

import pathlib
import struct
import sys
import zlib

DESIGN = 32


def read_png(path):
    """The palette and the rows of palette indices of a 4-bit palette PNG."""
    data = path.read_bytes()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG")
    chunks, at = {}, 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        chunks[kind] = chunks.get(kind, b"") + data[at + 8:at + 8 + length]
        at += 12 + length
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunks[b"IHDR"])
    if (depth, colour, interlace) != (4, 3, 0):
        raise ValueError(f"{path}: not a plain 4-bit palette image")
    raw = zlib.decompress(chunks[b"IDAT"])
    stride = 1 + (width + 1) // 2
    rows = []
    for y in range(height):
        line = raw[y * stride:(y + 1) * stride]
        if line[0] != 0:
            raise ValueError(f"{path}: row {y} is filtered")
        rows.append([line[1 + x // 2] >> (4 if x % 2 == 0 else 0) & 0xF for x in range(width)])
    return chunks[b"PLTE"], rows


def main(folder):
    folder = pathlib.Path(folder)
    palette, design = read_png(folder / f"{DESIGN}x{DESIGN}/apps/flowscale.png")
    failed = False
    for path in sorted(folder.glob("*/apps/flowscale.png")):
        size = int(path.parent.parent.name.split("x")[0])
        icon_palette, pixels = read_png(path)
        # Each pixel has the colour of the design's pixel under its centre.
        source = [(2 * i + 1) * DESIGN // (2 * size) for i in range(size)]
        expected = [[design[sy][sx] for sx in source] for sy in source]
        if icon_palette != palette or pixels != expected:
            print(f"{path}: not the {DESIGN}-pixel design scaled to {size}")
            failed = True
        else:
            print(f"{path}: {size} x {size}, as scaled")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
