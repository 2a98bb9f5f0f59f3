#!/usr/bin/env python3
"""The particle drawing's golden image. Made once: `png <read-back.raw> <out.png>`
encodes the 128 x 96 RGBA read-back (written by ParticleDrawGLTest with
PARTICLE_GOLDEN_OUT) as PNG for review. Default: decodes golden/particle_draw.png
with a decoder of its own (zlib and struct) into golden/particle_draw.rgba, which
the test reads."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tools"))
import rgba_png  # noqa: E402

WIDTH, HEIGHT = 128, 96

if len(sys.argv) == 4 and sys.argv[1] == "png":
    rgba_png.encode(open(sys.argv[2], "rb").read(), WIDTH, HEIGHT, sys.argv[3])
else:
    width, height, pixels = rgba_png.decode(open(os.path.join(HERE, "golden", "particle_draw.png"), "rb").read())
    assert (width, height) == (WIDTH, HEIGHT)
    open(os.path.join(HERE, "golden", "particle_draw.rgba"), "wb").write(pixels)
