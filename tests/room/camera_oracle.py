#!/usr/bin/env python3
"""Camera matrices computed on their own in numpy float32: for seeded random view
rectangles and angles, the view (left-handed look-at), the orthographic and the
perspective projection a camera builds, and the inverse of view x ortho. One case
a line: x y w h angle, then 16 numbers per matrix."""
import sys

import numpy as np

f32 = np.float32


def normalise(v):
    return (v / np.sqrt(np.dot(v, v), dtype=f32)).astype(f32)


def look_at(eye, at, up):
    z = normalise((at - eye).astype(f32))
    x = normalise(np.cross(normalise(up), z).astype(f32))
    y = normalise(np.cross(z, x).astype(f32))
    m = np.zeros((4, 4), dtype=f32)
    m[0:3, 0] = x
    m[0:3, 1] = y
    m[0:3, 2] = z
    m[3, 0] = -np.dot(x, eye)
    m[3, 1] = -np.dot(y, eye)
    m[3, 2] = -np.dot(z, eye)
    m[3, 3] = 1
    return m


def ortho(w, h, zn, zf):
    m = np.zeros((4, 4), dtype=f32)
    m[0, 0] = f32(2) / w
    m[1, 1] = f32(2) / h
    m[2, 2] = f32(1) / (zf - zn)
    m[3, 2] = zn / (zn - zf)
    m[3, 3] = 1
    return m


def perspective(w, h, zn, zf):
    m = np.zeros((4, 4), dtype=f32)
    m[0, 0] = f32(2) * zn / w
    m[1, 1] = f32(2) * zn / h
    m[2, 2] = zf / (zf - zn)
    m[2, 3] = 1
    m[3, 2] = -zn * zf / (zf - zn)
    return m


def main():
    rng = np.random.default_rng(20261214)
    lines = []
    for _ in range(40):
        x, y = (f32(v) for v in rng.uniform(-500, 1500, 2))
        w, h = (f32(v) for v in rng.uniform(16, 1200, 2))
        angle = f32(rng.choice([0.0, 90.0, 33.0, rng.uniform(-360, 360)]))
        cx = f32(x + w / f32(2))
        cy = f32(y + h / f32(2))
        a = f32(-angle * f32(0.017453292))
        up = np.array([np.sin(a), np.cos(a), 0], dtype=f32)
        view = look_at(np.array([cx, cy, -16000], dtype=f32), np.array([cx, cy, 0], dtype=f32), up)
        proj = ortho(w, h, f32(0), f32(32000))
        pview = look_at(np.array([cx, cy, -w], dtype=f32), np.array([cx, cy, 0], dtype=f32), up)
        pproj = perspective(f32(1), f32(-(h / w)), f32(1), f32(32000))
        inverse = np.linalg.inv((view @ proj).astype(np.float64)).astype(f32)
        numbers = [x, y, w, h, angle]
        for m in (view, proj, pview, pproj, inverse):
            numbers += list(m.reshape(16))
        lines.append(" ".join(repr(float(v)) for v in numbers))
    with open(sys.argv[1], "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
