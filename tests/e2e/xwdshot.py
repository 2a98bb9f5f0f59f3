#!/usr/bin/env python3
"""Reads a 24/32-bit TrueColor XWD screen dump (what `xwd -root` writes) into rows of
(r, g, b) and writes PNG files, with struct and zlib only."""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import xdisplay  # noqa: E402


def read_xwd(path):
    """The dump as rows of (r, g, b)."""
    width, height, pixel = xdisplay.read_xwd(path)
    return [[pixel(x, y) for x in range(width)] for y in range(height)]


def write_png(path, rows):
    height, width = len(rows), len(rows[0])
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in rows)

    def chunk(tag, body):
        return struct.pack(">I", len(body)) + tag + body + struct.pack(">I", zlib.crc32(tag + body))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


if __name__ == "__main__":
    write_png(sys.argv[2], read_xwd(sys.argv[1]))
