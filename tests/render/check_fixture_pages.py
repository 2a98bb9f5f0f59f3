#!/usr/bin/env python3
"""The texture pages of a packed data file, decoded twice: by the runner on the GPU
(the probe's read-back) and here by an independent PNG decoder written with zlib
and struct. Every page must match byte for byte.
Usage: check_fixture_pages.py <probe> <game.win>"""
import struct
import subprocess
import sys
import tempfile
import zlib


def chunks(data):
    at = 8
    while at + 8 <= len(data):
        tag, length = data[at:at + 4], struct.unpack_from("<I", data, at + 4)[0]
        yield tag, at + 8, length
        at += 8 + length


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else (b if pb <= pc else c)


def decode_png(data, at):
    assert data[at:at + 8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at += 8
    idat, width = b"", None
    while True:
        length, tag = struct.unpack_from(">I4s", data, at)
        body = data[at + 8:at + 8 + length]
        if tag == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour in (2, 6) and interlace == 0, "unsupported PNG form"
            channels = 4 if colour == 6 else 3
        elif tag == b"IDAT":
            idat += body
        elif tag == b"IEND":
            break
        at += 12 + length
    raw, stride = zlib.decompress(idat), width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b, c = previous[i], previous[i - channels] if i >= channels else 0
            line[i] = (line[i] + (0, a, b, (a + b) // 2, paeth(a, b, c))[kind]) & 255
        rows.append(line)
        previous = line
    out = bytearray()
    for line in rows:
        for x in range(width):
            px = line[x * channels:(x + 1) * channels]
            out += px if channels == 4 else px + b"\xff"
    return width, height, bytes(out)


def main():
    probe, path = sys.argv[1], sys.argv[2]
    data = open(path, "rb").read()
    pages = []
    for tag, body, _ in chunks(data):
        if tag == b"TXTR":
            count = struct.unpack_from("<I", data, body)[0]
            for i in range(count):
                record = struct.unpack_from("<I", data, body + 4 + 4 * i)[0]
                image = struct.unpack_from("<I", data, record + 8)[0]  # second-format record
                pages.append(decode_png(data, image))
    with tempfile.NamedTemporaryFile() as result:
        run = subprocess.run([probe, path, result.name], capture_output=True, timeout=120)
        if run.returncode != 0:
            sys.exit("probe failed (%d): %s" % (run.returncode, run.stderr.decode(errors="replace")))
        out, at = open(result.name, "rb").read(), 0
    assert pages, "the file has no texture pages"
    for i, (w, h, pixels) in enumerate(pages):
        pw, ph = struct.unpack_from("<II", out, at)
        got = out[at + 8:at + 8 + pw * ph * 4]
        at += 8 + pw * ph * 4
        if (pw, ph) != (w, h) or got != pixels:
            sys.exit("page %d: runner %dx%d, independent decoder %dx%d; pixels %s" %
                     (i, pw, ph, w, h, "equal" if got == pixels else "differ"))
    if at != len(out):
        sys.exit("the probe wrote more pages than the file holds")
    print("%d pages equal" % len(pages))


main()
