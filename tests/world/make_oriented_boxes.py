#!/usr/bin/env python3
"""Writes data/oriented_boxes.txt: 10,000 random pairs of turned boxes with the exact
answer of the separating-axis test, in rational arithmetic (fractions).

A box is its centre and half sizes in quarter pixels and a turn whose cosine and
sine are rational (Pythagorean triples, so the corners are exact rationals). Each
line: cx cy hx hy turn for box A, the same for box B, then 1 when they overlap.
Pairs that touch exactly, or whose overlap or gap is under 1/100 of a pixel along
every separating axis that decides them, are left out: the runner projects in
single precision."""
import math
import random
import sys
from fractions import Fraction
from pathlib import Path

TURNS = [(1, 0, 1), (3, 4, 5), (4, 3, 5), (5, 12, 13), (12, 5, 13), (8, 15, 17), (7, 24, 25), (20, 21, 29)]
MARGIN = Fraction(1, 100)


def turns():
    out = []
    for a, b, c in TURNS:
        for sa, sb in ((1, 1), (1, -1), (-1, 1), (-1, -1)):
            out.append((Fraction(sa * a, c), Fraction(sb * b, c)))
    return out


ALL_TURNS = turns()


def corners(cx, cy, hx, hy, turn):
    cos, sin = ALL_TURNS[turn]
    cx, cy, hx, hy = (Fraction(v, 4) for v in (cx, cy, hx, hy))
    local = [(-hx, -hy), (hx, -hy), (hx, hy), (-hx, hy)]
    return [(cx + cos * x - sin * y, cy + sin * x + cos * y) for x, y in local]


def axes(box):
    out = []
    for i in range(2):
        (x0, y0), (x1, y1) = box[i], box[i + 1]
        out.append((-(y1 - y0), x1 - x0))
    return out


def verdict(a, b):
    """(overlap, closest): closest is the smallest |gap or overlap| in pixels over
    the axes, which decides how near the pair is to touching."""
    separated = False
    closest = None
    for ax, ay in axes(a) + axes(b):
        length = math.sqrt(ax * ax + ay * ay)
        pa = [ax * x + ay * y for x, y in a]
        pb = [ax * x + ay * y for x, y in b]
        gap1 = min(pb) - max(pa)
        gap2 = min(pa) - max(pb)
        if gap1 == 0 or gap2 == 0:
            return None, 0
        if gap1 > 0 or gap2 > 0:
            separated = True
        for gap in (gap1, gap2):
            distance = abs(gap) / Fraction(length)
            closest = distance if closest is None or distance < closest else closest
    return not separated, closest


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).parent / "data" / "oriented_boxes.txt")
    rng = random.Random(5142)
    lines = []
    while len(lines) < 10000:
        pair = []
        for _ in range(2):
            pair.append((rng.randint(-200, 200), rng.randint(-200, 200), rng.randint(1, 120), rng.randint(1, 120),
                         rng.randrange(len(ALL_TURNS))))
        overlap, closest = verdict(corners(*pair[0]), corners(*pair[1]))
        if overlap is None or closest < MARGIN:
            continue
        lines.append(" ".join(str(v) for box in pair for v in box) + " " + str(int(overlap)))
    out.write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
