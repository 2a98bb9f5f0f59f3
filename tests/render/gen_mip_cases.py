#!/usr/bin/env python3
"""Expected CPU mip chains for TextureTest: each level box-filtered from the one
before (2x2 sums >> 2, or pairs >> 1 once a side is 1), written as the CRC-32 of
each level's RGBA bytes. Run once; the output mip_cases.inc is checked in."""
import zlib


def pattern(w, h):
    out = bytearray()
    for y in range(h):
        for x in range(w):
            for c in range(4):
                out.append((x * 7 + y * 13 + c * 61 + (x * y) % 17) & 255)
    return bytes(out)


def halve(src, w, h):
    nw, nh = max(w // 2, 1), max(h // 2, 1)
    out = bytearray()
    for y in range(nh):
        for x in range(nw):
            for c in range(4):
                def px(xx, yy):
                    return src[(yy * w + xx) * 4 + c]
                if w > 1 and h > 1:
                    v = (px(2 * x, 2 * y) + px(2 * x + 1, 2 * y) + px(2 * x, 2 * y + 1) + px(2 * x + 1, 2 * y + 1)) >> 2
                elif w > 1:
                    v = (px(2 * x, 0) + px(2 * x + 1, 0)) >> 1
                elif h > 1:
                    v = (px(0, 2 * y) + px(0, 2 * y + 1)) >> 1
                else:
                    v = px(0, 0)
                out.append(v)
    return bytes(out), nw, nh


def levels(w, h, limit):
    count, side = 1, max(w, h)
    while side > 1:
        side //= 2
        count += 1
    if limit > 0:
        count = min(count, limit + 1)
    return count


CASES = [(1, 64, 0), (256, 256, 2), (7, 5, 0)]

lines = ["// Made by gen_mip_cases.py: width, height, mip limit, level, level width, height, CRC-32."]
for w, h, limit in CASES:
    data, lw, lh = pattern(w, h), w, h
    for level in range(levels(w, h, limit)):
        lines.append("{%d, %d, %d, %d, %d, %d, 0x%08Xu}," % (w, h, limit, level, lw, lh, zlib.crc32(data)))
        data, lw, lh = halve(data, lw, lh)
open("mip_cases.inc", "w").write("\n".join(lines) + "\n")
