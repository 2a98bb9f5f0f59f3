#!/usr/bin/env python3
"""A presented frame seen from outside the program, under Xvfb.

1. The window probe keeps its render targets in the window's byte order and reads
   back what it wrote into one, in the target and in the window. It presents frames
   cleared to (0, 0, 255); the X server's own framebuffer (Xvfb -fbdir, an XWD image
   read with struct) shows that colour over exactly the window's client rectangle,
   and xdotool finds the window at its size. Xvfb has no swap control, so the device
   waits for the blank on a clock of the display's rate (60 Hz when the server names
   none): three waits end at the clock's second blank or later, and a present with
   swap interval 1 keeps blank timing on. It does so at a small size and at one larger
   than the 640 x 480 window the device's probe first makes: the targets are read in
   the window before the first present, so they show whether the window's buffers
   already have its size then.
2. The runner on a packed fixture writes the device line once on the debug console.

usage: xvfb_window_test.py <window probe> <sprindle> <fixture>
"""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from xdisplay import display_env, read_xwd  # noqa: E402

SIZES = [(320, 200), (1024, 576)]


def check_framebuffer(probe, size, failures):
    width, height = size
    with tempfile.TemporaryDirectory() as fbdir:
        env = display_env()
        command = ["xvfb-run", "-a", "-s", f"-screen 0 1280x720x24 -fbdir {fbdir}",
                   probe, str(width), str(height)]
        run = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env)
        try:
            line = ""
            targets = None
            vblank = None
            for line in run.stdout:
                if line.startswith("targets"):
                    targets = line.split(maxsplit=2)
                if line.startswith("vblank"):
                    vblank = line.split()
                if line.startswith("ready"):
                    break
            # On this byte order the window is blue first, and so are the targets.
            if targets is None or targets[1:] != ["1", "ok\n"]:
                failures.append(f"{size}: render targets in the window's byte order: {targets}")
            # Waits only end late, never early: two periods of 16,667 us at the least.
            if vblank is None or vblank[1:3] != ["1", "0"] or int(vblank[3]) < 33300 or vblank[4] != "0":
                failures.append(f"{size}: blank waits on the display's clock: {vblank}")
            if not line.startswith("ready"):
                failures.append(f"{size}: the window probe did not present: " + line)
                return
            _, x, y, w, h, window, display, authority = line.split()
            x, y, w, h = int(x), int(y), int(w), int(h)
            if (w, h) != (width, height):
                failures.append(f"{size}: window size {w}x{h}")
            fb_width, fb_height, pixel = read_xwd(os.path.join(fbdir, "Xvfb_screen0"))
            inside = outside = 0
            for py in range(max(y - 2, 0), min(y + h + 2, fb_height)):
                for px in range(max(x - 2, 0), min(x + w + 2, fb_width)):
                    in_client = x <= px < x + w and y <= py < y + h
                    colour = pixel(px, py)
                    if in_client and colour != (0, 0, 255):
                        inside += 1
                    if not in_client and colour == (0, 0, 255):
                        outside += 1
            if inside or outside:
                failures.append(f"{size}: framebuffer: {inside} client pixels not blue, "
                                f"{outside} blue pixels outside")
            # xdotool on the same server: the probe's window has the client size.
            xenv = dict(env, DISPLAY=display, XAUTHORITY=authority)
            geometry = subprocess.run(["xdotool", "getwindowgeometry", window], capture_output=True, text=True,
                                      env=xenv)
            if f"Geometry: {width}x{height}" not in geometry.stdout:
                failures.append(f"{size}: xdotool: " + geometry.stdout + geometry.stderr)
        finally:
            try:
                run.stdin.write("\n")
                run.stdin.flush()
            except BrokenPipeError:
                pass
            run.wait(timeout=30)


def check_runner(sprindle, fixture, failures):
    with tempfile.TemporaryDirectory() as folder:
        debug = os.path.join(folder, "debug.txt")
        env = display_env()
        # -headless: the run ends before the first room starts; the device still comes up.
        run = subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1280x720x24", sprindle, "-game", fixture,
                              "-headless", "-debugoutput", debug], capture_output=True, text=True, env=env, timeout=120)
        if run.returncode != 0:
            failures.append(f"runner exit code {run.returncode}: {run.stderr}")
        # The line names OpenGL and its renderer (Mesa's llvmpipe under Xvfb).
        lines = [line for line in run.stdout.splitlines() if ": Using " in line]
        if len(lines) != 1 or not re.fullmatch(r"OpenGL: Using .*llvmpipe.* device", lines[0]):
            failures.append(f"device lines on the debug console: {lines}")


def main():
    probe, sprindle, fixture = sys.argv[1:4]
    failures = []
    for size in SIZES:
        check_framebuffer(probe, size, failures)
    check_runner(sprindle, fixture, failures)
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
