#!/usr/bin/python3
"""Writes tests/fixtures/skeleton/expected.json: the world vertices of the hero
fixture's region, mesh and bounding-box attachments in the setup pose and while
"swing" plays, worked out here in doubles from the fixture texts alone.

Bones: local matrix [cos(r + shx) * sx, cos(r + 90 + shy) * sy; sin(r + shx) * sx,
sin(r + 90 + shy) * sy]; a child's world matrix is its parent's times its local
one, its world position the parent's matrix applied to (x, y) plus the parent's
position. Region quads: the untrimmed image of the attachment's size centred on
(x, y), the packed part offset inside it, turned by the rotation; corners bottom
left, top left, top right, bottom right. A rotate key adds to the setup rotation,
a translate key to the setup position; bezier curves run from (0, 0) to (1, 1)
through (c1, c2) and (c3, c4), solved for x by halving."""
import json
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = os.path.join(HERE, '..', 'fixtures', 'skeleton')


def read_atlas(path):
    regions, page = {}, None
    fields = None
    for raw in open(path):
        line = raw.strip()
        if not line:
            page, fields = None, None
            continue
        if page is None:
            page = {'name': line}
            fields = page
            continue
        if ':' in line:
            key, value = [t.strip() for t in line.split(':', 1)]
            fields[key] = value
        else:
            fields = {'page': page, 'name': line}
            regions[line] = fields
    out = {}
    for name, r in regions.items():
        ints = lambda k: [int(t) for t in r[k].split(',')]
        x, y = ints('xy')
        w, h = ints('size')
        ow, oh = ints('orig')
        ox, oy = ints('offset')
        out[name] = dict(width=w, height=h, orig=(ow, oh), offset=(ox, oy))
    return out


def local_matrix(r, sx, sy, shx, shy):
    rad = math.radians
    return (math.cos(rad(r + shx)) * sx, math.cos(rad(r + 90 + shy)) * sy,
            math.sin(rad(r + shx)) * sx, math.sin(rad(r + 90 + shy)) * sy)


def pose(bones, values):
    world = []
    for i, b in enumerate(bones):
        v = values[i]
        la, lb, lc, ld = local_matrix(v['rotation'], v['scaleX'], v['scaleY'], v['shearX'], v['shearY'])
        if b['parent'] is None:
            world.append((la, lb, lc, ld, v['x'], v['y']))
            continue
        pa, pb, pc, pd, px, py = world[b['parent']]
        world.append((pa * la + pb * lc, pa * lb + pb * ld, pc * la + pd * lc, pc * lb + pd * ld,
                      pa * v['x'] + pb * v['y'] + px, pc * v['x'] + pd * v['y'] + py))
    return world


def apply(m, x, y):
    a, b, c, d, wx, wy = m
    return (x * a + y * b + wx, x * c + y * d + wy)


def region_corners(att, region):
    w, h = att.get('width', 32), att.get('height', 32)
    sx, sy = att.get('scaleX', 1), att.get('scaleY', 1)
    ow, oh = region['orig']
    rsx, rsy = w / ow * sx, h / oh * sy
    left = -w / 2 * sx + region['offset'][0] * rsx
    bottom = -h / 2 * sy + region['offset'][1] * rsy
    right, top = left + region['width'] * rsx, bottom + region['height'] * rsy
    c, s = math.cos(math.radians(att.get('rotation', 0))), math.sin(math.radians(att.get('rotation', 0)))
    out = []
    for x, y in ((left, bottom), (left, top), (right, top), (right, bottom)):
        out.append((x * c - y * s + att.get('x', 0), x * s + y * c + att.get('y', 0)))
    return out


def bezier_y(p, c1, c2, c3, c4):
    f = lambda s, a, b: 3 * (1 - s) ** 2 * s * a + 3 * (1 - s) * s * s * b + s ** 3
    lo, hi = 0.0, 1.0
    for _ in range(200):
        mid = (lo + hi) / 2
        if f(mid, c1, c3) < p:
            lo = mid
        else:
            hi = mid
    return f((lo + hi) / 2, c2, c4)


def sample(keys, t, names):
    """Interpolated key values at t (the first key before it, the last after)."""
    if t <= keys[0].get('time', 0):
        return [keys[0].get(n, 0) for n in names]
    for k0, k1 in zip(keys, keys[1:]):
        t0, t1 = k0.get('time', 0), k1.get('time', 0)
        if t0 <= t < t1:
            p = (t - t0) / (t1 - t0)
            curve = k0.get('curve')
            if curve == 'stepped':
                p = 0
            elif isinstance(curve, (int, float)):
                p = bezier_y(p, curve, k0.get('c2', 0), k0.get('c3', 1), k0.get('c4', 1))
            return [k0.get(n, 0) + (k1.get(n, 0) - k0.get(n, 0)) * p for n in names]
    return [keys[-1].get(n, 0) for n in names]


def main():
    data = json.load(open(os.path.join(FIXTURE, 'hero.json')))
    regions = read_atlas(os.path.join(FIXTURE, 'hero.atlas'))
    names = [b['name'] for b in data['bones']]
    bones = [dict(parent=names.index(b['parent']) if 'parent' in b else None) for b in data['bones']]
    setup = [dict(x=b.get('x', 0), y=b.get('y', 0), rotation=b.get('rotation', 0), scaleX=b.get('scaleX', 1),
                  scaleY=b.get('scaleY', 1), shearX=b.get('shearX', 0), shearY=b.get('shearY', 0))
             for b in data['bones']]
    slots = {s['name']: s for s in data['slots']}
    skin = data['skins'][0]['attachments']

    def vertices(world):
        out = {}
        for slot_name, atts in skin.items():
            for key, att in atts.items():
                bone = names.index(slots[slot_name]['bone'])
                kind = att.get('type', 'region')
                if kind == 'region':
                    corners = region_corners(att, regions[att.get('path', key)])
                    pts = [apply(world[bone], x, y) for x, y in corners]
                elif kind in ('mesh', 'boundingbox'):
                    v = att['vertices']
                    count = len(att['uvs']) // 2 if kind == 'mesh' else att['vertexCount']
                    if len(v) == count * 2:
                        pts = [apply(world[bone], v[i], v[i + 1]) for i in range(0, len(v), 2)]
                    else:
                        pts, i = [], 0
                        for _ in range(count):
                            n = v[i]
                            i += 1
                            wx = wy = 0.0
                            for _ in range(n):
                                x, y = apply(world[v[i]], v[i + 1], v[i + 2])
                                wx += x * v[i + 3]
                                wy += y * v[i + 3]
                                i += 4
                            pts.append((wx, wy))
                else:
                    continue
                out[slot_name] = [c for p in pts for c in p]
        return out

    result = {'setup': vertices(pose(bones, setup))}
    swing = data['animations']['swing']['bones']
    for t in (0.25, 0.5):
        values = [dict(v) for v in setup]
        torso, arm = names.index('torso'), names.index('arm')
        values[torso]['rotation'] += sample(swing['torso']['rotate'], t, ['angle'])[0]
        dx, dy = sample(swing['arm']['translate'], t, ['x', 'y'])
        values[arm]['x'] += dx
        values[arm]['y'] += dy
        result['swing %g' % t] = vertices(pose(bones, values))
    with open(os.path.join(FIXTURE, 'expected.json'), 'w') as f:
        json.dump(result, f, indent=1, sort_keys=True)
        f.write('\n')


main()
