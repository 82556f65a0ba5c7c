#!/usr/bin/env python3
"""Draws the viewer's two hot-spot bitmaps (help 27932, zoom 27933) as 16 x 16 PNG pictures and
prints each as the Base64 text of a <bitmap> entry of the viewer's language bundles.

    scripts/hotspotbitmaps.py            # the two <bitmap> lines
    scripts/hotspotbitmaps.py --png DIR  # also the PNG files, for looking at
"""
import base64
import os
import struct
import sys
import zlib

FACE = (0xC0, 0xC0, 0xC0)
LIGHT = (0xFF, 0xFF, 0xFF)
SHADOW = (0x80, 0x80, 0x80)
DARK = (0x00, 0x00, 0x00)
BLUE = (0x00, 0x00, 0x80)
SIZE = 16


def button():
    """A raised button face: light top and left edges, shadow and dark bottom and right edges."""
    p = [[FACE] * SIZE for _ in range(SIZE)]
    for i in range(SIZE):
        p[0][i] = p[i][0] = LIGHT
        p[SIZE - 1][i] = p[i][SIZE - 1] = DARK
        if 0 < i < SIZE - 1:
            p[SIZE - 2][i] = p[i][SIZE - 2] = SHADOW
    return p


def help_bitmap():
    p = button()
    glyph = [
        "..####..",
        ".##..##.",
        ".....##.",
        "....##..",
        "...##...",
        "...##...",
        "........",
        "...##...",
        "...##...",
    ]
    for y, row in enumerate(glyph):
        for x, c in enumerate(row):
            if c == "#":
                p[3 + y][4 + x] = BLUE
    return p


def zoom_bitmap():
    # The upper half narrows the range (an arrow up), the lower half widens it (an arrow down).
    p = button()
    for x in range(2, SIZE - 3):
        p[7][x] = SHADOW
    for row in range(4):
        for x in range(7 - row, 8 + row):
            p[2 + row][x] = DARK
            p[12 - row][x] = DARK
    return p


def png(pixels):
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    pictures = {27932: png(help_bitmap()), 27933: png(zoom_bitmap())}
    if len(sys.argv) == 3 and sys.argv[1] == "--png":
        for ident, data in pictures.items():
            with open(os.path.join(sys.argv[2], f"{ident}.png"), "wb") as f:
                f.write(data)
    for ident, data in pictures.items():
        print(f'    <bitmap id="{ident}">{base64.b64encode(data).decode()}</bitmap>')


if __name__ == "__main__":
    main()
