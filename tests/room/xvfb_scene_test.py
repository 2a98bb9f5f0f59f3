#!/usr/bin/env python3
"""The room drawn by the real program in a real window, seen from outside.

Run under xvfb-run with "-fbdir DIR": the program plays a code-free copy of the
room drawing fixture; xwininfo finds its window by the game's name at the header's
size; the X server's framebuffer (DIR/Xvfb_screen0, an XWD image read with struct)
shows the background, the tile map, the boxes, the star and the tile where the room
puts them, the right way up; SIGTERM ends the run with exit code 0.

usage: xvfb_scene_test.py <program> <fixture> <fbdir>
"""
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from xdisplay import display_env, read_xwd, window_info  # noqa: E402

TITLE = "RoomDrawPlain"

# Window-relative points and the colour the room puts there (see ../fixtures/room_draw).
EXPECTED = [
    ((0, 0), (30, 40, 90), "background checker, blue square at the top-left"),
    ((8, 0), (30, 70, 50), "background checker, green square"),
    ((41, 41), (200, 0, 200), "first box's border"),
    ((46, 52), (230, 230, 230), "first box's inside"),
    ((70, 60), (230, 230, 230), "second box's inside"),
    ((55, 48), (0, 220, 220), "star over the first box"),
    ((4, 160), (255, 200, 0), "tile map: the top row of a red tile, at the bottom"),
    ((4, 164), (200, 60, 40), "tile map: red tile"),
    ((12, 164), (90, 160, 60), "tile map: green tile"),
    ((36, 172), (30, 70, 50), "tile map: an empty cell shows the background"),
    ((253, 104), (200, 60, 40), "tile element"),
    ((4, 4), (30, 40, 90), "no tile at the top: the right way up"),
]


def look_at(fbdir):
    out, info = window_info(TITLE)
    if info.get("Width") != 320 or info.get("Height") != 180:
        return ["window: " + out]
    left, top = info["Absolute upper-left X"], info["Absolute upper-left Y"]
    _, _, pixel = read_xwd(os.path.join(fbdir, "Xvfb_screen0"))
    failures = []
    for (x, y), colour, what in EXPECTED:
        seen = pixel(left + x, top + y)
        if any(abs(a - b) > 1 for a, b in zip(seen, colour)):
            failures.append(f"{what}: at {x},{y} {seen}, expected {colour}")
    return failures


def main():
    program, fixture, fbdir = sys.argv[1:4]
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        debug = os.path.join(scratch, "debug.txt")
        run = subprocess.Popen([program, "-game", fixture, "-debugoutput", debug], stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, text=True, env=display_env(), cwd=scratch)
        deadline = time.time() + 60
        while time.time() < deadline:
            if os.path.exists(debug) and "Entering main loop" in open(debug).read():
                break
            time.sleep(0.2)
        # The first frames take a while under the sanitizers and a software renderer:
        # look until the room is there or the time is up.
        seen_failures = ["no look yet"]
        deadline = time.time() + 60
        while seen_failures and time.time() < deadline:
            seen_failures = look_at(fbdir)
            if seen_failures:
                time.sleep(0.5)
        failures += seen_failures
        run.send_signal(signal.SIGTERM)
        try:
            _, stderr = run.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            run.kill()
            failures.append("SIGTERM did not end the run")
            stderr = ""
        if run.returncode != 0:
            failures.append(f"exit code {run.returncode}: {stderr[-2000:]}")
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
