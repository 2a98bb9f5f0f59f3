#!/usr/bin/env python3
"""Writes signed 16-bit little-endian mono PCM of sine tones, with struct only.

usage: pcm_tone.py OUT RATE FREQUENCY:SECONDS...
"""
import math
import struct
import sys


def main(argv):
    out, rate = argv[1], int(argv[2])
    samples = []
    for part in argv[3:]:
        frequency, seconds = (float(x) for x in part.split(":"))
        count = int(round(rate * seconds))
        samples += [int(round(16000 * math.sin(2 * math.pi * frequency * i / rate))) for i in range(count)]
    with open(out, "wb") as f:
        f.write(struct.pack("<%dh" % len(samples), *samples))


if __name__ == "__main__":
    main(sys.argv)
