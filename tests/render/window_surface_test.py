#!/usr/bin/env python3
"""A surface and a sprite drawn 1:1 into a real window, frame after frame, seen from
outside with xwd under Xvfb (the fixture: tests/render/make_window_surface.py).

The windowed device keeps its render targets blue first, so a surface sampled into
the frame is a blue-first texture drawn as one whole-pixel quad into a blue-first
target, the case in which the software rasterizer may take its rectangle and scanline
paths; the alpha test is off, so the plain programs draw (texture alone, and texture
times the vertex colour for the tinted copies), and vsync makes every frame wait for
the GPU to finish. Every screenshot is told apart by the frame number in the marker's
red; each one seen must show both surfaces and both sprites with their exact colours,
and three frames or more must be seen, one of them the fifth or later. (The first
frame is presented before the window is mapped, so it never reaches the screen; the
earliest seen is the second or a little later.)

usage: window_surface_test.py <runner> <fixture>
"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from xdisplay import display_env, read_xwd, window_info  # noqa: E402

TITLE = "Window Surface"
RED, GREEN, GREY = (255, 0, 0), (0, 192, 0), (64, 64, 64)
# Point in the window, colour: the surface plain and tinted (red halved), the sprite
# plain and tinted, the room between them.
EXPECTED = [
    ((17, 17), RED), ((46, 46), RED), ((49, 17), GREEN), ((78, 46), GREEN),
    ((17, 57), (128, 0, 0)), ((46, 86), (128, 0, 0)), ((49, 57), GREEN), ((78, 86), GREEN),
    ((97, 17), (255, 255, 0)), ((126, 30), (255, 255, 0)), ((97, 33), (0, 0, 255)), ((126, 46), (0, 0, 255)),
    ((97, 57), (128, 255, 0)), ((126, 70), (128, 255, 0)), ((97, 73), (0, 0, 255)), ((126, 86), (0, 0, 255)),
    ((5, 5), GREY), ((88, 30), GREY), ((140, 20), GREY), ((20, 92), GREY),
]
MARKER = (143, 63)


def near(a, b, tolerance=2):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))


def main():
    runner, game = sys.argv[1:3]
    scratch = tempfile.mkdtemp(prefix="window_surface_")
    shot = os.path.join(scratch, "screen.xwd")
    process = subprocess.Popen([runner, "-game", game], env=display_env(), cwd=scratch,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    failures = []
    seen = set()
    place = None
    while process.poll() is None:
        if not place:
            _, info = window_info(TITLE)
            if "Absolute upper-left X" in info:
                place = info["Absolute upper-left X"], info["Absolute upper-left Y"]
            else:
                time.sleep(0.02)
            continue
        # A window that goes away during the dump fails it: no picture this time.
        if subprocess.run(["xwd", "-root", "-silent", "-out", shot], env=display_env(),
                          stderr=subprocess.DEVNULL).returncode != 0:
            continue
        _, _, pixel = read_xwd(shot)

        def at(x, y):
            return pixel(place[0] + x, place[1] + y)

        frame, g, b = at(*MARKER)
        if g or b or frame == 0 or frame in seen:
            continue  # not yet drawn, or a frame already checked
        seen.add(frame)
        failures += ["frame %d: (%d, %d) is %s, not %s" % (frame, x, y, at(x, y), colour)
                     for (x, y), colour in EXPECTED if not near(at(x, y), colour)]
    _, errors = process.communicate(timeout=60)
    if process.returncode != 0:
        failures.append("runner failed (%d): %s" % (process.returncode, errors[-2000:]))
    if len(seen) < 3 or max(seen) < 5:
        failures.append("frames seen: %s (wanted three or more, one from 5 on)" % sorted(seen))
    for name in os.listdir(scratch):
        os.remove(os.path.join(scratch, name))
    os.rmdir(scratch)
    if failures:
        print("\n".join(failures[:40]))
        sys.exit(1)
    print("ok: frames", sorted(seen))


if __name__ == "__main__":
    main()
