#!/usr/bin/env python3
"""Writes tests/fixtures/core/inflate_plain.bin and inflate_plain.z (the same bytes
through zlib.compress). The plain bytes mix incompressible noise with word text so
that both the compressed input and the inflated output span several 16 KB chunks."""

import os
import random
import zlib

WORDS = b"seed sprout vine ant pepper locust door goal menu score save jump climb plant".split()


def main():
    rng = random.Random(7)
    noise = bytes(rng.getrandbits(8) for _ in range(20000))
    text = b" ".join(rng.choice(WORDS) for _ in range(8000))
    plain = text[:15000] + noise + text[15000:]
    here = os.path.dirname(os.path.abspath(__file__))
    folder = os.path.join(here, "..", "fixtures", "core")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "inflate_plain.bin"), "wb") as f:
        f.write(plain)
    with open(os.path.join(folder, "inflate_plain.z"), "wb") as f:
        f.write(zlib.compress(plain, 9))


if __name__ == "__main__":
    main()
