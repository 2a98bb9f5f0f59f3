#!/usr/bin/env python3
"""Writes data/geometry_cases.txt: 10,000 random cases of the six geometry built-ins
with their answers computed here in single precision, every operation rounded to
float32 (struct), independently of the runner's code.

Each line: the built-in's name, its arguments, then the answer. Most values lie on
a quarter-pixel grid so that points fall on edges and corners often; the rest are
arbitrary float32 values."""
import math
import random
import struct
import sys
from pathlib import Path


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def add(a, b):
    return f32(a + b)


def sub(a, b):
    return f32(a - b)


def mul(a, b):
    return f32(a * b)


def value(rng):
    if rng.random() < 0.7:
        return rng.randint(-80, 80) / 4.0
    return f32(rng.uniform(-20.0, 20.0))


def point_in_rectangle(px, py, x1, y1, x2, y2):
    return int(px >= x1 and px <= x2 and py >= y1 and py <= y2)


def point_in_circle(px, py, cx, cy, r):
    dx = sub(px, cx)
    dy = sub(py, cy)
    return int(r >= f32(math.sqrt(add(mul(dx, dx), mul(dy, dy)))))


def point_in_triangle(px, py, x1, y1, x2, y2, x3, y3):
    e0x, e0y = sub(x2, x1), sub(y2, y1)
    e1x, e1y = sub(x3, x1), sub(y3, y1)
    qx, qy = sub(px, x1), sub(py, y1)
    d00 = add(mul(e0x, e0x), mul(e0y, e0y))
    d01 = add(mul(e0x, e1x), mul(e0y, e1y))
    d11 = add(mul(e1x, e1x), mul(e1y, e1y))
    p0 = add(mul(qx, e0x), mul(qy, e0y))
    p1 = add(mul(qx, e1x), mul(qy, e1y))
    det = sub(mul(d00, d11), mul(d01, d01))
    if det == 0.0:
        return 0
    k = f32(1.0 / det)
    if math.isinf(k):
        return 0
    u = mul(sub(mul(d00, p1), mul(p0, d01)), k)
    v = mul(sub(mul(d11, p0), mul(p1, d01)), k)
    return int(u >= 0.0 and v >= 0.0 and add(u, v) < 1.0)


def rectangle_in_rectangle(a, b, c, d, e, f, g, h):
    sl, sr, st, sb = min(a, c), max(a, c), min(b, d), max(b, d)
    dl, dr, dt, db = min(e, g), max(e, g), min(f, h), max(f, h)
    if sl >= dl and sr <= dr and st >= dt and sb <= db:
        return 1
    if sl <= dr and dl <= sr and st <= db and dt <= sb:
        return 2
    return 0


def rectangle_in_circle(x1, y1, x2, y2, cx, cy, r):
    r2 = mul(r, r)

    def sq(x, y):
        dx, dy = sub(x, cx), sub(y, cy)
        return add(mul(dx, dx), mul(dy, dy))

    nx = min(x2, max(x1, cx))
    ny = min(y2, max(y1, cy))
    if sq(nx, ny) > r2:
        return 0
    corners = [(x1, y1), (x2, y1), (x2, y2), (x1, y2)]
    return 1 if all(sq(x, y) <= r2 for x, y in corners) else 2


def rectangle_in_triangle(x1, y1, x2, y2, a, b, c, d, e, f):
    tx, ty = [a, c, e], [b, d, f]
    cx, cy = [x1, x2, x2, x1], [y1, y1, y2, y2]
    inside = sum(point_in_triangle(cx[i], cy[i], a, b, c, d, e, f) for i in range(4))
    if inside == 4:
        return 1
    if inside > 0:
        return 2
    axes = [(0.0, 1.0), (1.0, 0.0)]
    for i in range(3):
        j = (i + 1) % 3
        axes.append((f32(-sub(ty[j], ty[i])), sub(tx[j], tx[i])))
    for ax, ay in axes:
        tp = [add(mul(ax, tx[i]), mul(ay, ty[i])) for i in range(3)]
        rp = [add(mul(ax, cx[i]), mul(ay, cy[i])) for i in range(4)]
        if min(tp) >= max(rp) or min(rp) >= max(tp):
            return 0
    return 2


def ordered_rectangle(rng):
    x1, x2 = sorted([value(rng), value(rng)])
    y1, y2 = sorted([value(rng), value(rng)])
    return [x1, y1, x2, y2]


def near_triangle(rng, tri):
    """A vertex, an edge's middle, a point inside or anywhere."""
    pick = rng.randrange(4)
    vx, vy = tri[0::2], tri[1::2]
    if pick == 0:
        i = rng.randrange(3)
        return [vx[i], vy[i]]
    if pick == 1:
        i = rng.randrange(3)
        j = (i + 1) % 3
        return [f32((vx[i] + vx[j]) / 2), f32((vy[i] + vy[j]) / 2)]
    if pick == 2:
        a, b = rng.random(), rng.random()
        if a + b > 1:
            a, b = 1 - a, 1 - b
        return [f32(vx[0] + a * (vx[1] - vx[0]) + b * (vx[2] - vx[0])),
                f32(vy[0] + a * (vy[1] - vy[0]) + b * (vy[2] - vy[0]))]
    return [value(rng), value(rng)]


def radius(rng):
    return abs(value(rng))


def case(rng):
    kind = rng.randrange(6)
    if kind == 0:
        rect = ordered_rectangle(rng) if rng.random() < 0.6 else [value(rng) for _ in range(4)]
        args = [value(rng), value(rng)] + rect
        return "point_in_rectangle", args, point_in_rectangle(*args)
    if kind == 1:
        tri = [value(rng) for _ in range(6)]
        args = near_triangle(rng, tri) + tri
        return "point_in_triangle", args, point_in_triangle(*args)
    if kind == 2:
        args = [value(rng) for _ in range(4)] + [radius(rng)]
        return "point_in_circle", args, point_in_circle(*args)
    if kind == 3:
        args = [value(rng) for _ in range(8)]
        return "rectangle_in_rectangle", args, rectangle_in_rectangle(*args)
    if kind == 4:
        args = ordered_rectangle(rng) + [value(rng) for _ in range(6)]
        return "rectangle_in_triangle", args, rectangle_in_triangle(*args)
    args = ordered_rectangle(rng) + [value(rng), value(rng), radius(rng)]
    return "rectangle_in_circle", args, rectangle_in_circle(*args)


def main():
    rng = random.Random(162)
    lines = []
    for _ in range(10000):
        name, args, answer = case(rng)
        lines.append(" ".join([name] + ["%.9g" % a for a in args] + [str(answer)]))
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).parent / "data" / "geometry_cases.txt"
    out.write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
