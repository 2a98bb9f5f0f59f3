#!/usr/bin/env python3
"""Writes tests/fixtures/draw/png_cases.bin: small PNG files made here with zlib and
struct (independent of libpng), each with the RGBA pixels a decoder must give.
Record: u32 name length, name, u32 PNG length, PNG bytes, u32 width, u32 height,
width x height x 4 RGBA bytes. Rules of the expected pixels: 16-bit samples keep
their high byte; grey below 8 bits is scaled to 0..255 (v x 255 / max); grey and
colour images are opaque whatever their tRNS chunk says; palette images take alpha
from their tRNS entries (255 past its end)."""
import random
import struct
import sys
import zlib

random.seed(34)


def chunk(tag, body):
    return struct.pack(">I", len(body)) + tag + body + struct.pack(">I", zlib.crc32(tag + body) & 0xFFFFFFFF)


CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def pack_row(samples, depth):
    if depth == 8:
        return bytes(samples)
    if depth == 16:
        return b"".join(struct.pack(">H", s) for s in samples)
    out, acc, bits = bytearray(), 0, 0
    for s in samples:
        acc = (acc << depth) | s
        bits += depth
        if bits == 8:
            out.append(acc)
            acc, bits = 0, 0
    if bits:
        out.append(acc << (8 - bits))
    return bytes(out)


def raw_rows(pixels, width, height, depth, xs=0, ys=0, dx=1, dy=1):
    data = bytearray()
    for y in range(ys, height, dy):
        row = [s for x in range(xs, width, dx) for s in pixels[y][x]]
        if not row:
            continue
        data.append(0)  # filter: none
        data += pack_row(row, depth)
    return bytes(data)


def png(width, height, depth, ctype, pixels, palette=None, trns=None, interlace=False):
    out = b"\x89PNG\r\n\x1a\n"
    out += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, ctype, 0, 0, 1 if interlace else 0))
    if palette:
        out += chunk(b"PLTE", b"".join(bytes(c) for c in palette))
    if trns is not None:
        out += chunk(b"tRNS", trns)
    if interlace:
        raw = b"".join(raw_rows(pixels, width, height, depth, xs, ys, dx, dy) for xs, ys, dx, dy in ADAM7)
    else:
        raw = raw_rows(pixels, width, height, depth)
    out += chunk(b"IDAT", zlib.compress(raw))
    return out + chunk(b"IEND", b"")


def expected(pixels, width, height, depth, ctype, palette=None, alphas=None):
    out = bytearray()
    for y in range(height):
        for x in range(width):
            p = pixels[y][x]
            if ctype == 3:
                r, g, b = palette[p[0]]
                a = alphas[p[0]] if alphas and p[0] < len(alphas) else 255
                out += bytes((r, g, b, a))
                continue
            if depth == 16:
                p = [s >> 8 for s in p]
            elif depth < 8:
                p = [s * 255 // ((1 << depth) - 1) for s in p]
            if ctype == 0:
                out += bytes((p[0], p[0], p[0], 255))
            elif ctype == 4:
                out += bytes((p[0], p[0], p[0], p[1]))
            elif ctype == 2:
                out += bytes((p[0], p[1], p[2], 255))
            else:
                out += bytes(p)
    return bytes(out)


def random_pixels(width, height, ctype, depth, colours=None):
    top = (colours if ctype == 3 else 1 << depth) - 1
    return [[[random.randint(0, top) for _ in range(CHANNELS[ctype])] for _ in range(width)] for _ in range(height)]


cases = []
for ctype, depths in ((0, (1, 2, 4, 8, 16)), (2, (8, 16)), (4, (8, 16)), (6, (8, 16))):
    for depth in depths:
        w, h = 7, 5
        px = random_pixels(w, h, ctype, depth)
        cases.append((f"type{ctype}_{depth}bit", png(w, h, depth, ctype, px), w, h, expected(px, w, h, depth, ctype)))
for depth in (1, 2, 4, 8):
    colours = min(1 << depth, 6)
    palette = [tuple(random.randint(0, 255) for _ in range(3)) for _ in range(colours)]
    w, h = 9, 3
    px = random_pixels(w, h, 3, depth, colours)
    cases.append((f"palette_{depth}bit", png(w, h, depth, 3, px, palette), w, h, expected(px, w, h, depth, 3, palette)))
    alphas = [random.randint(0, 255) for _ in range(max(1, colours - 1))]
    cases.append((f"palette_{depth}bit_trns", png(w, h, depth, 3, px, palette, bytes(alphas)), w, h,
                  expected(px, w, h, depth, 3, palette, alphas)))
# A grey and a colour image with a tRNS chunk: opaque all the same.
px = random_pixels(4, 4, 0, 8)
cases.append(("grey_trns_opaque", png(4, 4, 8, 0, px, trns=struct.pack(">H", px[0][0][0])), 4, 4,
              expected(px, 4, 4, 8, 0)))
px = random_pixels(4, 4, 2, 8)
cases.append(("rgb_trns_opaque", png(4, 4, 8, 2, px, trns=struct.pack(">HHH", *px[0][0])), 4, 4,
              expected(px, 4, 4, 8, 2)))
for ctype, depth, name in ((6, 8, "interlaced_rgba"), (0, 1, "interlaced_grey_1bit"), (2, 16, "interlaced_rgb_16bit")):
    w, h = 11, 9
    px = random_pixels(w, h, ctype, depth)
    cases.append((name, png(w, h, depth, ctype, px, interlace=True), w, h, expected(px, w, h, depth, ctype)))

with open(sys.argv[1] if len(sys.argv) > 1 else "png_cases.bin", "wb") as f:
    for name, data, w, h, rgba in cases:
        assert len(rgba) == w * h * 4
        f.write(struct.pack("<I", len(name)) + name.encode() + struct.pack("<I", len(data)) + data +
                struct.pack("<II", w, h) + rgba)
print(len(cases), "cases")
