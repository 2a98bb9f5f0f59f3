#!/usr/bin/env python3
# Writes the benchmark game's sprites: a 32 x 32 and an 8 x 8 opaque square with a
# darker one-pixel frame, and a 32 x 32 disc with a darker rim whose corners are
# transparent, as PNG (zlib only). Run once; the outputs are checked in.
import struct
import zlib


def square(x, y, side):
    edge = x in (0, side - 1) or y in (0, side - 1)
    return (40, 80, 60, 255) if edge else (120, 200, 140, 255)


def disc(x, y, side):
    centre = (side - 1) / 2
    distance = ((x - centre) ** 2 + (y - centre) ** 2) ** 0.5
    if distance > side / 2:
        return (0, 0, 0, 0)
    return (40, 80, 60, 255) if distance > side / 2 - 1.5 else (200, 140, 120, 255)


def png(path, side, texel=square):
    rows = b""
    for y in range(side):
        rows += b"\x00"
        for x in range(side):
            rows += bytes(texel(x, y, side))

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data))

    header = struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) +
                  chunk(b"IEND", b""))


png("square32.png", 32)
png("square8.png", 8)
png("disc32.png", 32, disc)
