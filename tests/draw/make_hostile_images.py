#!/usr/bin/env python3
"""Writes the hostile images of HostileImageTest.cpp into the folder it is given,
made from the checked-in JPEG cases and from PNG and GIF files written here: data
that ends early, headers that state sizes the data cannot hold, and a progressive
JPEG that repeats its scans a thousand times.

usage: make_hostile_images.py OUT_DIR IMAGE_CASES_BIN"""
import os
import struct
import sys
import zlib

out, cases_path = sys.argv[1:3]


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


def read_cases(path):
    data = open(path, "rb").read()
    at, cases = 0, {}
    while at < len(data):
        (n,) = struct.unpack_from("<I", data, at); at += 4
        name = data[at:at + n].decode(); at += n
        (n,) = struct.unpack_from("<I", data, at); at += 4
        cases[name] = data[at:at + n]; at += n
        w, h = struct.unpack_from("<II", data, at); at += 8 + w * h * 4
    return cases


def segments(jpeg):
    """(marker, start, end) of every segment up to the first SOS, then the SOS
    position."""
    at, found = 2, []
    while True:
        marker = jpeg[at + 1]
        (length,) = struct.unpack_from(">H", jpeg, at + 2)
        found.append((marker, at, at + 2 + length))
        if marker == 0xDA:
            return found
        at += 2 + length


def with_size(jpeg, width, height):
    data = bytearray(jpeg)
    for marker, start, _ in segments(jpeg):
        if marker in (0xC0, 0xC1, 0xC2):
            struct.pack_into(">HH", data, start + 5, height, width)
    return bytes(data)


cases = read_cases(cases_path)
baseline = cases["jpeg colour 37x19"]
progressive = cases["jpeg progressive 33x21"]

# JPEG: the entropy data cut in half; a header stating 11000 x 11000; a
# progressive image of 2000 x 2000 whose scans come a thousand times.
first_scan = segments(baseline)[-1][1]
write("jpeg_truncated.jpg", baseline[:first_scan + (len(baseline) - first_scan) // 2])
write("jpeg_lying.jpg", with_size(baseline, 11000, 11000))
scans_start = segments(progressive)[-1][1]
big = with_size(progressive, 2000, 2000)
write("jpeg_scans.jpg", big[:scans_start] + big[scans_start:-2] * 1000 + b"\xff\xd9")


def png(width, height, raw):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


# PNG: a 1024 x 1024 image cut in half; a header stating 11000 x 11000 over one row.
rows = b"".join(b"\x00" + os.urandom(1024 * 4) for _ in range(1024))
whole = png(1024, 1024, rows)
write("png_truncated.png", whole[:len(whole) // 2])
write("png_lying.png", png(11000, 11000, b"\x00" + bytes(11000 * 4)))


def gif(screen_w, screen_h, image_w, image_h):
    # One image with a clear code, one pixel, the end code (LZW minimum size 2).
    data = b"GIF89a" + struct.pack("<HHBBB", screen_w, screen_h, 0x80, 0, 0)
    data += b"\x00\x00\x00\xff\xff\xff"
    data += b"," + struct.pack("<HHHHB", 0, 0, image_w, image_h, 0)
    data += b"\x02\x02\x4c\x01\x00;"
    return data


# GIF: a 16000 x 8000 screen around one pixel, and an 11000 x 11000 image stated
# over one pixel of data.
write("gif_lying_screen.gif", gif(16000, 8000, 1, 1))
write("gif_lying_image.gif", gif(1, 1, 11000, 11000))
