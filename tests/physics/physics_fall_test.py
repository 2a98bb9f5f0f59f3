#!/usr/bin/env python3
"""The bare runner plays physics_fall (make_physics_builtins_games.py): a game that
makes its world, fixture and body with the physics built-ins and prints its
instance's y each step. The printed fall must match, to six decimals, a float32
integrator written here: two sub-steps of 1/120 s per frame of a room of speed 60,
velocity first, then position, in the order and single precision of the solver.

    physics_fall_test.py RUNNER GAME
"""
import os
import re
import struct
import subprocess
import sys

STEPS = 40
SCALE = 0.1
RADIUS_PX = 8.0
START_Y = 50.0
GRAVITY = 10.0
PI = 3.14159265359


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def expected_lines():
    scale = f32(SCALE)
    radius = f32(f32(RADIUS_PX) * scale)
    mass = f32(f32(f32(1.0 * f32(PI)) * radius) * radius)
    inverse_mass = f32(1.0 / mass)
    h = f32(1.0 / f32(120.0))
    weight = f32(f32(1.0 * mass) * f32(GRAVITY))
    c = f32(f32(START_Y) * scale)
    v = 0.0
    lines = []
    for _ in range(STEPS):
        lines.append("%.6f" % f32(c / scale))
        for _ in range(2):
            v = f32(v + f32(f32(h * inverse_mass) * weight))
            c = f32(c + f32(h * v))
    return lines


def main():
    runner, game = sys.argv[1:3]
    env = dict(os.environ, SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy")
    done = subprocess.run([runner, "-noerrors", "-game", game], capture_output=True, text=True, timeout=120,
                          env=env, cwd=os.path.dirname(runner))
    out = done.stdout + done.stderr
    printed = [line for line in done.stdout.splitlines() if re.fullmatch(r"-?\d+\.\d{6}", line)]
    want = expected_lines()
    failures = []
    if done.returncode != 0:
        failures.append("exit code %d" % done.returncode)
    for marker in ("AddressSanitizer", "LeakSanitizer", "runtime error:", "ERROR"):
        if marker in out:
            failures.append("reported: " + marker)
    if printed != want:
        rows = ["step %d: got %s, want %s" % (i + 1, g, w)
                for i, (g, w) in enumerate(zip(printed + [""] * STEPS, want)) if g != w]
        failures.append("%d lines printed, %d differ:\n" % (len(printed), len(rows)) + "\n".join(rows[:10]))
    if failures:
        print("\n".join(failures))
        print("--- output\n" + out[-8000:])
        sys.exit(1)
    print("%d steps fall from %s to %s as the float32 integrator does" % (STEPS, want[0], want[-1]))


if __name__ == "__main__":
    main()
