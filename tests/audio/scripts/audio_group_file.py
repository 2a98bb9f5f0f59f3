#!/usr/bin/env python3
"""Writes an audio group file from wave files, with struct only.

usage: audio_group_file.py OUT [--damage zero-length|wrong-tag|offset-past-end] WAVE... [+ OUT ...]
A WAVE of "-" leaves its slot empty (offset 0); "+" starts the next file.

Layout: 8 bytes not examined, "AUDO", the chunk length, the wave count n,
n offsets from the start of the file, then each wave as a 32-bit length and
its bytes. Little-endian throughout.
"""
import struct
import sys


def write(args):
    out = args[0]
    damage = None
    rest = args[1:]
    if rest and rest[0] == "--damage":
        damage = rest[1]
        rest = rest[2:]
    waves = [None if name == "-" else open(name, "rb").read() for name in rest]
    header = 16 + 4 + 4 * len(waves)
    offsets, blobs, at = [], b"", header
    for wave in waves:
        if wave is None:
            offsets.append(0)
            continue
        offsets.append(at)
        blob = struct.pack("<I", len(wave)) + wave
        blobs += blob
        at += len(blob)
    if damage == "offset-past-end":
        offsets[-1] = at + 64
    body = struct.pack("<I", len(waves)) + struct.pack("<%dI" % len(waves), *offsets) + blobs
    tag = b"AUDX" if damage == "wrong-tag" else b"AUDO"
    length = 0 if damage == "zero-length" else len(body)
    data = b"FORM" + struct.pack("<I", 8 + len(body)) + tag + struct.pack("<I", length) + body
    with open(out, "wb") as f:
        f.write(data)


def main(argv):
    job = []
    for arg in argv[1:] + ["+"]:
        if arg == "+":
            if job:
                write(job)
            job = []
        else:
            job.append(arg)


if __name__ == "__main__":
    main(sys.argv)
