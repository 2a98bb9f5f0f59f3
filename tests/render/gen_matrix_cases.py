#!/usr/bin/env python3
"""Expected matrices of the matrix_build* built-ins, computed independently in
single precision (every operation rounded to float32, as the engine stores its
matrices), from the formulas of the builders. Writes matrix_cases.inc beside
this script."""
import math
import os
import struct


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


DEG = f32(0.017453292)


def add(a, b): return f32(a + b)
def sub(a, b): return f32(a - b)
def mul(a, b): return f32(a * b)
def div(a, b): return f32(a / b)
def sin(a): return f32(math.sin(a))
def cos(a): return f32(math.cos(a))


def normalise(v):
    length = f32(math.sqrt(add(add(mul(v[0], v[0]), mul(v[1], v[1])), mul(v[2], v[2]))))
    return [div(c, length) for c in v]


def cross(a, b):
    return [sub(mul(a[1], b[2]), mul(a[2], b[1])), sub(mul(a[2], b[0]), mul(a[0], b[2])),
            sub(mul(a[0], b[1]), mul(a[1], b[0]))]


def dot(a, b):
    return add(add(mul(a[0], b[0]), mul(a[1], b[1])), mul(a[2], b[2]))


def lookat(eye, at, up):
    eye, at, up = [[f32(c) for c in v] for v in (eye, at, up)]
    z = normalise([sub(at[i], eye[i]) for i in range(3)])
    x = normalise(cross(normalise(up), z))
    y = normalise(cross(z, x))
    m = [0.0] * 16
    for r in range(3):
        m[4 * r], m[4 * r + 1], m[4 * r + 2] = x[r], y[r], z[r]
    m[12], m[13], m[14], m[15] = -dot(x, eye), -dot(y, eye), -dot(z, eye), 1.0
    return m


def ortho(w, h, n, f):
    w, h, n, f = map(f32, (w, h, n, f))
    m = [0.0] * 16
    m[0], m[5], m[10], m[14], m[15] = div(2.0, w), div(2.0, h), div(1.0, sub(f, n)), div(n, sub(n, f)), 1.0
    return m


def perspective(w, h, n, f):
    w, h, n, f = map(f32, (w, h, n, f))
    m = [0.0] * 16
    m[0], m[5] = div(mul(2.0, n), w), div(mul(2.0, n), h)
    m[10], m[11], m[14] = div(f, sub(f, n)), 1.0, div(mul(-n, f), sub(f, n))
    return m


def perspective_fov(fov_degrees, aspect, n, f):
    fov = mul(f32(fov_degrees), DEG)
    aspect, n, f = map(f32, (aspect, n, f))
    t = div(1.0, f32(math.tan(div(fov, 2.0))))
    m = [0.0] * 16
    m[0], m[5] = div(t, aspect), t
    m[10], m[11], m[14] = div(f, sub(f, n)), 1.0, div(mul(-n, f), sub(f, n))
    return m


def build(x, y, z, xr, yr, zr, xs, ys, zs):
    x, y, z, xs, ys, zs = map(f32, (x, y, z, xs, ys, zs))
    xr, yr, zr = (mul(f32(a), DEG) for a in (xr, yr, zr))
    sx, cx, sy, cy, sz, cz = sin(xr), cos(xr), sin(yr), cos(yr), sin(zr), cos(zr)
    return [mul(sub(mul(cz, cy), mul(mul(sz, sx), sy)), xs), mul(add(mul(sz, cy), mul(mul(cz, sx), sy)), ys),
            mul(-mul(sy, cx), zs), 0.0,
            mul(-mul(sz, cx), xs), mul(mul(cz, cx), ys), mul(sx, zs), 0.0,
            mul(add(mul(mul(sz, sx), cy), mul(cz, sy)), xs), mul(sub(mul(sz, sy), mul(mul(cz, sx), cy)), ys),
            mul(mul(cy, cx), zs), 0.0,
            x, y, z, 1.0]


def multiply(a, b):
    out = []
    for r in range(4):
        for c in range(4):
            s = 0.0
            for k in range(4):
                s = add(s, mul(a[4 * r + k], b[4 * k + c]))
            out.append(s)
    return out


CASES = [
    ('matrix_build_lookat', [1, 2, 3, 4, -5, 6, 0, 1, 0], lookat([1, 2, 3], [4, -5, 6], [0, 1, 0])),
    ('matrix_build_lookat', [0, 0, -16000, 0, 0, 0, 0, 1, 0], lookat([0, 0, -16000], [0, 0, 0], [0, 1, 0])),
    ('matrix_build_projection_ortho', [640, 480, 0, 1], ortho(640, 480, 0, 1)),
    ('matrix_build_projection_ortho', [256, -144, 1, 32000], ortho(256, -144, 1, 32000)),
    ('matrix_build_projection_perspective', [2, 1.5, 1, 100], perspective(2, 1.5, 1, 100)),
    ('matrix_build_projection_perspective_fov', [60, 4.0 / 3.0, 0.1, 1000], perspective_fov(60, 4.0 / 3.0, 0.1, 1000)),
    ('matrix_build', [10, 20, 30, 15, 30, 45, 1, 2, 3], build(10, 20, 30, 15, 30, 45, 1, 2, 3)),
    ('matrix_build', [0, 0, 0, 0, 0, 90, 1, 1, 1], build(0, 0, 0, 0, 0, 90, 1, 1, 1)),
    ('matrix_build', [-5, 0.5, 7, -120, 200, 33, 0.25, -1, 4], build(-5, 0.5, 7, -120, 200, 33, 0.25, -1, 4)),
]

MULTIPLY = (build(1, 2, 3, 10, 20, 30, 1, 1, 1), perspective(2, 1.5, 1, 100))
MULTIPLIED = multiply(*MULTIPLY)


def floats(values):
    return ', '.join('%.9g' % v for v in values)


def main():
    lines = ['// Written by gen_matrix_cases.py: do not edit.']
    lines.append('const MatrixCase kMatrixCases[] = {')
    for name, args, expected in CASES:
        lines.append('    {"%s", {%s}, {%s}},' % (name, floats(args), floats(expected)))
    lines.append('};')
    lines.append('const float kMultiplyA[16] = {%s};' % floats(MULTIPLY[0]))
    lines.append('const float kMultiplyB[16] = {%s};' % floats(MULTIPLY[1]))
    lines.append('const float kMultiplied[16] = {%s};' % floats(MULTIPLIED))
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'matrix_cases.inc')
    with open(out, 'w') as f:
        f.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
