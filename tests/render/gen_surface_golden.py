#!/usr/bin/env python3
"""The surface scene's golden image. Made once: `png <read-back.raw> <out.png>`
encodes a 64 x 48 RGBA read-back (written by SurfaceTest with SURFACE_GOLDEN_OUT)
as PNG for review. Default: decodes golden/surface_scene.png with a PNG decoder of
its own (zlib and struct) into golden/surface_scene.rgba, which the test reads."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tools"))
import rgba_png  # noqa: E402

WIDTH, HEIGHT = 64, 48

if len(sys.argv) == 4 and sys.argv[1] == "png":
    rgba_png.encode(open(sys.argv[2], "rb").read(), WIDTH, HEIGHT, sys.argv[3])
else:
    width, height, pixels = rgba_png.decode(open(os.path.join(HERE, "golden", "surface_scene.png"), "rb").read())
    assert (width, height) == (WIDTH, HEIGHT)
    open(os.path.join(HERE, "golden", "surface_scene.rgba"), "wb").write(pixels)
