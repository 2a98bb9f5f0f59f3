#!/usr/bin/env python3
"""The particle drawing's golden image. Made once: `png <read-back.raw> <out.png>`
encodes the 128 x 96 RGBA read-back (written by ParticleDrawGLTest with
PARTICLE_GOLDEN_OUT) as PNG for review. Default: decodes golden/particle_draw.png
with a decoder of its own (zlib and struct) into golden/particle_draw.rgba, which
the test reads."""
import os
import struct
import sys
import zlib

WIDTH, HEIGHT = 128, 96
HERE = os.path.dirname(os.path.abspath(__file__))


def encode(raw, path):
    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data))
    rows = b"".join(b"\0" + raw[y * WIDTH * 4:(y + 1) * WIDTH * 4] for y in range(HEIGHT))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 6, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else (b if pb <= pc else c)


def decode(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, idat = 8, b""
    while True:
        length, tag = struct.unpack_from(">I4s", data, at)
        body = data[at + 8:at + 8 + length]
        if tag == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert (width, height, depth, colour, interlace) == (WIDTH, HEIGHT, 8, 6, 0)
        elif tag == b"IDAT":
            idat += body
        elif tag == b"IEND":
            break
        at += 12 + length
    raw, stride, out = zlib.decompress(idat), WIDTH * 4, bytearray()
    previous = bytearray(stride)
    for y in range(HEIGHT):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b, c = previous[i], previous[i - 4] if i >= 4 else 0
            line[i] = (line[i] + (0, a, b, (a + b) // 2, paeth(a, b, c))[kind]) & 255
        out += line
        previous = line
    return bytes(out)


if len(sys.argv) == 4 and sys.argv[1] == "png":
    encode(open(sys.argv[2], "rb").read(), sys.argv[3])
else:
    pixels = decode(open(os.path.join(HERE, "golden", "particle_draw.png"), "rb").read())
    open(os.path.join(HERE, "golden", "particle_draw.rgba"), "wb").write(pixels)
