#!/usr/bin/env python3
"""A body falling from rest under gravity, integrated as Box2D 2.4 documents its
step (semi-implicit Euler in single precision: v += h*g, then p += h*v), with the
runner's sub-steps. Prints the body's y after each frame.

usage: falling_circle.py <update speed> <frames per second> <frames> <start y> <gravity y>
"""
import struct
import sys


def f32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def main():
    speed, fps, frames = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    y, g = f32(float(sys.argv[4])), f32(float(sys.argv[5]))
    v = f32(0.0)
    u = f32(float(speed))
    dt = f32(f32(1.0) / u)
    for _ in range(frames):
        r = f32(u / f32(float(fps)))
        while r > 0:
            h = dt if r > 1 else f32(r * dt)
            v = f32(v + f32(h * g))
            y = f32(y + f32(h * v))
            r = f32(r - 1)
        print(repr(y))


main()
