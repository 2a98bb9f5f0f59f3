#!/usr/bin/env python3
# Writes the benchmark game's sprites: a 32 x 32 and an 8 x 8 opaque square with a
# darker one-pixel frame, as PNG (zlib only). Run once; the outputs are checked in.
import struct
import zlib


def png(path, side):
    rows = b""
    for y in range(side):
        rows += b"\x00"
        for x in range(side):
            edge = x in (0, side - 1) or y in (0, side - 1)
            rows += bytes((40, 80, 60, 255) if edge else (120, 200, 140, 255))

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data))

    header = struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) +
                  chunk(b"IEND", b""))


png("square32.png", 32)
png("square8.png", 8)
