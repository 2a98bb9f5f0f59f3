#!/usr/bin/env python3
"""World transforms of the legacy 3D built-ins computed on their own in numpy
float32. Points are row vectors (p x M); a Set replaces the world matrix, an Add
appends (world = world x M). Every rotation, about x, y, z or any axis, is the
Rodrigues matrix of the angle about the unit axis, which for row vectors turns the
way the engine's x, y and z builders do. One case a line:
ops separated by '|' ; 16 numbers of the world matrix ; a point ; the point moved."""
import sys

import numpy as np

f32 = np.float32
DEG = f32(0.017453292)


def rotation(axis, degrees):
    n = np.array(axis, dtype=f32)
    n = (n / np.sqrt(np.dot(n, n), dtype=f32)).astype(f32)
    a = f32(degrees) * DEG
    s, c = f32(np.sin(a)), f32(np.cos(a))
    k = np.array([[0, -n[2], n[1]], [n[2], 0, -n[0]], [-n[1], n[0], 0]], dtype=f32)
    m = np.identity(4, dtype=f32)
    m[0:3, 0:3] = (np.identity(3, dtype=f32) + s * k + (f32(1) - c) * (k @ k)).astype(f32)
    return m


def matrix_of(name, args):
    m = np.identity(4, dtype=f32)
    if name == 'translation':
        m[3, 0:3] = args
    elif name == 'scaling':
        m[0, 0], m[1, 1], m[2, 2] = args
    elif name in ('rotation_x', 'rotation_y', 'rotation_z'):
        axis = {'x': (1, 0, 0), 'y': (0, 1, 0), 'z': (0, 0, 1)}[name[-1]]
        m = rotation(axis, args[0])
    elif name == 'rotation_axis':
        m = rotation(args[0:3], args[3])
    return m


CASES = [
    (['set_rotation_z 90', 'add_translation 10 0 0'], (1, 0, 0)),
    (['set_translation 10 0 0', 'add_rotation_z 90'], (1, 0, 0)),
    (['set_scaling 2 3 4', 'add_rotation_x 30', 'add_rotation_y 45', 'add_translation 1 2 3'], (1, -2, 0.5)),
    (['set_rotation_axis 1 2 3 40', 'add_scaling 0.5 0.5 2'], (3, 1, -2)),
    (['set_identity', 'add_rotation_axis 0 1 0 -70', 'add_translation -5 6 7'], (2, 0, 1)),
    (['set_rotation_y 120', 'add_rotation_axis 1 1 0 15', 'add_rotation_x -33.5'], (0.25, 4, -1)),
    (['set_translation 3 4 5', 'set_rotation_x 60'], (0, 1, 0)),
]


def main():
    lines = []
    for ops, point in CASES:
        world = np.identity(4, dtype=f32)
        for op in ops:
            words = op.split()
            kind, name = words[0].split('_', 1)
            m = matrix_of(name, [f32(w) for w in words[1:]])
            world = m if kind == 'set' else (world @ m).astype(f32)
        p = np.array(list(point) + [1], dtype=f32)
        moved = (p @ world).astype(f32)[0:3]
        numbers = ' '.join(repr(float(v)) for v in world.flatten())
        lines.append('%s;%s;%s;%s' % ('|'.join(ops), numbers, ' '.join(str(v) for v in point),
                                      ' '.join(repr(float(v)) for v in moved)))
    with open(sys.argv[1], 'w') as out:
        out.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
