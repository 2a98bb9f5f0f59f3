#!/usr/bin/env python3
"""Sprindle's golden scenes in a real window under Xvfb equal the offscreen frames.

    window_golden_test.py PROGRAM GOLDEN_DIR [--offscreen-reference]

PROGRAM is sprindle_window_golden. Without the flag the window's images are compared
with the checked-in goldens (made offscreen with llvmpipe). With it, the reference is
made first by the same build and rasterizer offscreen (another rasterizer may put a
line's pixels elsewhere than llvmpipe does), then the window is compared with that.
The rasterizer comes from the environment (GALLIUM_DRIVER, LP_NUM_THREADS)."""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SUPPRESSIONS = os.path.join(HERE, "..", "render", "display_leaks.supp")


def run(command, env):
    done = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    lines = [line for line in done.stdout.splitlines() if ": " in line and not line.startswith(" ")]
    return done.returncode, done.stdout, lines


def main():
    program, golden = sys.argv[1], sys.argv[2]
    offscreen_reference = "--offscreen-reference" in sys.argv[3:]
    env = dict(os.environ, SDL_AUDIODRIVER="dummy", LSAN_OPTIONS="suppressions=" + os.path.abspath(SUPPRESSIONS))
    with tempfile.TemporaryDirectory() as scratch:
        if offscreen_reference:
            code, out, _ = run([program, "--write", scratch], dict(env, SDL_VIDEODRIVER="offscreen"))
            if code != 0:
                print(out)
                print("FAIL: the offscreen reference could not be made")
                return 1
            golden = scratch
        code, out, _ = run(["xvfb-run", "-a", "-s", "-noreset -screen 0 1280x720x24", program, golden],
                           dict(env, SDL_VIDEODRIVER="x11"))
    print(out)
    if code != 0:
        print("FAIL: a window's image differs from its offscreen frame")
        return 1
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
