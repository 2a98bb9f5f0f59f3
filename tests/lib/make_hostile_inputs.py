#!/usr/bin/env python3
"""Writes the hostile inputs of HostileInputTest.cpp into the folder it is given:
base64 with junk after a valid prefix, a zlib stream of 1000:1 and a truncated one,
JSON nested far past any limit, CSV files whose first line or quotes claim a huge
grid, zip archives whose entries state sizes they do not hold (or hold more than
an entry may), and INI texts of nothing but section marks or lines without "=".

usage: make_hostile_inputs.py OUT_DIR"""
import base64
import os
import struct
import sys
import zipfile
import zlib

out = sys.argv[1]


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


# base64: 3 MB of valid text, then a character outside the alphabet and more text.
prefix = base64.b64encode(bytes(range(256)) * 9000)[:4000000]
write("b64_prefix_junk.txt", prefix + b"!" + b"QUJD" * 250000)
write("b64_nothing.txt", b"!" + b"QUJD" * 1000000)

# zlib: 32 MB of zeros in about 32 KB, and the first half of a stream.
bomb = zlib.compress(bytes(32 << 20), 9)
write("zlib_bomb.bin", bomb)
write("zlib_truncated.bin", zlib.compress(os.urandom(1 << 20))[: 1 << 19])

# JSON nested a million deep: arrays, and objects.
write("json_deep_array.txt", b"[" * 1000000 + b"]" * 1000000)
write("json_deep_object.txt", b'{"a":' * 500000 + b"1" + b"}" * 500000)

# CSV: a first line of 10,000 fields over 10,000 short lines (a 100M-cell grid
# from 30 KB), and a quote opened on the first line that never closes.
write("csv_wide.csv", b"," * 10000 + b"\n" + b"x\n" * 10000)
write("csv_open_quote.csv", b'"' + b"a,b\n" * 500000)


def patch_sizes(path, name, size):
    """The archive's local and central records of name state size bytes."""
    data = bytearray(open(path, "rb").read())
    at = data.find(b"PK\x03\x04")
    while at >= 0:
        length = struct.unpack_from("<H", data, at + 26)[0]
        if bytes(data[at + 30:at + 30 + length]) == name:
            struct.pack_into("<I", data, at + 22, size)
        at = data.find(b"PK\x03\x04", at + 4)
    at = data.find(b"PK\x01\x02")
    while at >= 0:
        length = struct.unpack_from("<H", data, at + 28)[0]
        if bytes(data[at + 46:at + 46 + length]) == name:
            struct.pack_into("<I", data, at + 24, size)
        at = data.find(b"PK\x01\x02", at + 4)
    open(path, "wb").write(bytes(data))


# zip: an entry of 20 bytes stating 2 GB (stored; past the limit), and one
# stating 200 MB (deflated; within the limit, so its bytes run short).
for method, tag, size in ((zipfile.ZIP_STORED, "stored", 0x7FFFFFFF), (zipfile.ZIP_DEFLATED, "deflated", 200 << 20)):
    path = os.path.join(out, "zip_lying_%s.zip" % tag)
    with zipfile.ZipFile(path, "w", method) as z:
        z.writestr("big.bin", b"twenty bytes of data")
    patch_sizes(path, b"big.bin", size)

# zip: 96 MB of zeros in one entry (written, never held whole), and five 40 MB
# entries against a 100 MB total.
with zipfile.ZipFile(os.path.join(out, "zip_bomb.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("zeros.bin", bytes(96 << 20))
with zipfile.ZipFile(os.path.join(out, "zip_many.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    for i in range(5):
        z.writestr("part%d.bin" % i, bytes([i]) * (40 << 20))

# INI: 250,000 empty sections, and 500 KB of lines without "=".
write("ini_sections.ini", b"[]" * 250000)
write("ini_no_equals.ini", b"[s]\n" + b"key without equals\n" * 27000)
