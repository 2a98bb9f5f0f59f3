#!/usr/bin/env python3
"""The physics_particle_* built-ins through callbuiltins: without a room each one
reports its own no-world text and keeps its preset result; in a game whose room
has a world, particles and groups made, changed, deleted by region and read into
buffers, the bytes decoded with Python's struct.

usage: particle_builtins_test.py CALLBUILTINS GAME
"""
import base64
import json
import math
import struct
import subprocess
import sys
import tempfile

TOOL, GAME = sys.argv[1], sys.argv[2]
FAILURES = []
NO_WORLD = "The current room does not have a physics world representation"


def run(calls, game=True):
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
        json.dump(calls, f)
        path = f.name
    command = [TOOL, "-reports"] + (["-game", GAME, "-noaudio"] if game else []) + [path]
    out = subprocess.run(command, capture_output=True, text=True, timeout=240)
    lines = [json.loads(line) for line in out.stdout.splitlines() if line.startswith('{"call"')]
    if out.returncode != 0 or len(lines) != len(calls):
        sys.exit(f"callbuiltins failed ({out.returncode}):\n{out.stdout}{out.stderr}")
    return lines


def check(what, got, want):
    if got != want:
        FAILURES.append(f"{what}: got {got!r}, want {want!r}")


def near(what, got, want, tolerance=1e-3):
    if not isinstance(got, (int, float)) or abs(got - want) > tolerance:
        FAILURES.append(f"{what}: got {got!r}, want {want!r} within {tolerance}")


# name, argument count, the prefix of its no-world text, whether -1 is set first
ROWS = [
    ("physics_particle_create", 8, "physics_particle_create() ", True),
    ("physics_particle_delete", 1, "physics_particle_delete() ", False),
    ("physics_particle_delete_region_circle", 3, "physics_particle_delete_region_circle() ", False),
    ("physics_particle_delete_region_box", 4, "physics_particle_delete_region_box() ", False),
    ("physics_particle_delete_region_poly", 1, "physics_particle_delete_region_poly() ", False),
    ("physics_particle_set_flags", 2, "physics_particle_set_flags() ", False),
    ("physics_particle_set_category_flags", 2, "physics_particle_set_category_flags() ", False),
    ("physics_particle_draw", 4, "physics_particles_draw() ", False),
    ("physics_particle_draw_ext", 9, "physics_particles_draw() ", False),
    ("physics_particle_count", 0, "physics_particle_count() ", True),
    ("physics_particle_get_data", 2, "physics_particle_data() ", True),
    ("physics_particle_get_data_particle", 3, "physics_particle_get_data_particle() ", True),
    ("physics_particle_get_max_count", 0, "physics_particle_max_count() ", True),
    ("physics_particle_get_radius", 0, "physics_particle_radius() ", True),
    ("physics_particle_get_density", 0, "physics_particle_density() ", True),
    ("physics_particle_get_damping", 0, "physics_particle_damping() ", True),
    ("physics_particle_get_gravity_scale", 0, "physics_particle_gravity_scale() ", True),
    ("physics_particle_set_max_count", 1, "physics_particle_set_max_count() ", False),
    ("physics_particle_set_radius", 1, "physics_particle_set_radius() ", False),
    ("physics_particle_set_density", 1, "physics_particle_set_density() ", False),
    ("physics_particle_set_damping", 1, "physics_particle_set_damping() ", False),
    ("physics_particle_set_gravity_scale", 1, "physics_particle_set_gravity_scale() ", False),
    ("physics_particle_group_begin", 12, "physics_particle_group_begin() ", False),
    ("physics_particle_group_circle", 2, "physics_particle_group_circle() ", False),
    ("physics_particle_group_box", 3, "physics_particle_group_box() ", False),
    ("physics_particle_group_polygon", 1, "physics_particle_group_polygon() ", False),
    ("physics_particle_group_add_point", 3, "physics_particle_group_add_point() ", False),
    ("physics_particle_group_end", 0, "physics_particle_group_end() ", True),
    ("physics_particle_group_join", 2, "physics_particle_group_join() ", False),
    ("physics_particle_group_delete", 1, "physics_particle_group_delete() ", False),
    ("physics_particle_group_count", 1, "physics_particle_group_count() ", True),
    ("physics_particle_group_get_data", 3, "physics_particle_group_get_data() ", True),
    ("physics_particle_group_get_mass", 1, "physics_particle_group_get_mass() ", True),
    ("physics_particle_group_get_inertia", 1, "physics_particle_group_get_inertia() ", True),
    ("physics_particle_group_get_centre_x", 1, "physics_particle_group_get_centre_x() ", True),
    ("physics_particle_group_get_centre_y", 1, "physics_particle_group_get_centre_y() ", True),
    ("physics_particle_group_get_vel_x", 1, "physics_particle_group_get_vel_x() ", True),
    ("physics_particle_group_get_vel_y", 1, "physics_particle_group_get_vel_y() ", True),
    ("physics_particle_group_get_ang_vel", 1, "physics_particle_group_get_ang_vel() ", True),
    ("physics_particle_group_get_x", 1, "physics_particle_group_get_x() ", True),
    ("physics_particle_group_get_y", 1, "physics_particle_group_get_y() ", True),
    ("physics_particle_group_get_angle", 1, "physics_particle_group_get_angle() ", True),
    ("physics_particle_set_group_flags", 2, "physics_particle_set_group_flags() ", False),
    ("physics_particle_get_group_flags", 1, "physics_particle_get_group_flags() ", True),
]


def without_a_room():
    """Every row, with no room at all: its own text once, its preset result."""
    lines = run([[name] + [0] * count for name, count, _, _ in ROWS], game=False)
    for (name, _, prefix, preset), line in zip(ROWS, lines):
        report = line.get("report", "")
        if "\n" + prefix + NO_WORLD + "\n" not in report:
            FAILURES.append(f"{name}: report {report!r} lacks {prefix + NO_WORLD!r}")
        check(name + " result", (line.get("kind"), line.get("value")),
              ("number", -1) if preset else ("undefined", None))


class Calls:
    """A list of calls whose results are named as they are added."""

    def __init__(self):
        self.calls, self.names = [], {}

    def add(self, name, *call):
        if name:
            self.names[name] = len(self.calls)
        self.calls.append(list(call))
        return {"$": len(self.calls) - 1}


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def in_a_world():
    c = Calls()
    buf = c.add(None, "buffer_create", 256, 0, 1)
    # Five particles: flags 0, categories 0..4 except the last (7); one coloured.
    spots = [(50, 50), (100, 50), (150, 50), (100, 100), (300, 200)]
    for i, (x, y) in enumerate(spots):
        c.add(f"create{i}", "physics_particle_create", 0, x, y, 1.5, -2, 0x332211, 0.5, 7 if i == 4 else i)
    c.add("count", "physics_particle_count")
    # Fields 1 + 2 + 16 from position 4 on: 16 bytes a particle, the position kept.
    c.add(None, "buffer_seek", buf, 0, 4)
    c.add("data", "physics_particle_get_data", buf, 1 + 2 + 16)
    c.add("tell", "buffer_tell", buf)
    c.add("bytes", "buffer_base64_encode", buf, 0, 4 + 16 * 5)
    c.add("colour", "physics_particle_get_data_particle", 4, buf, 8 + 16)
    c.add("colour_bytes", "buffer_base64_encode", buf, 4, 24)
    c.add("bad_buffer", "physics_particle_get_data", 77, 1)
    c.add("bad_buffer_particle", "physics_particle_get_data_particle", 0, 77, 1)
    c.add("bad_index", "physics_particle_get_data_particle", 5, buf, 1)
    c.add("bad_index_bytes", "buffer_base64_encode", buf, 4, 24)
    # Region deletes: one particle each; the dead keep their place until a step.
    c.add(None, "physics_particle_delete_region_circle", 100, 50, 10)
    c.add(None, "physics_particle_delete_region_box", 150, 50, 5, 5)
    square = c.add(None, "ds_list_create")
    for v in [90, 90, 110, 90, 110, 110, 90, 110, 300]:
        c.add(None, "ds_list_add", square, v)
    c.add("poly", "physics_particle_delete_region_poly", square)
    line = c.add(None, "ds_list_create")
    for v in [0, 0, 320, 240, 5]:
        c.add(None, "ds_list_add", line, v)
    c.add("poly_line", "physics_particle_delete_region_poly", line)
    empty = c.add(None, "ds_list_create")
    c.add("poly_empty", "physics_particle_delete_region_poly", empty)
    c.add("poly_missing", "physics_particle_delete_region_poly", 55)
    c.add("count_after_delete", "physics_particle_count")
    c.add(None, "physics_particle_set_flags", 0, 4 + 8)
    c.add(None, "physics_particle_set_flags", 1, 0)
    c.add(None, "physics_particle_set_flags", 99, 4)
    c.add(None, "physics_particle_set_category_flags", 7, 32)
    c.add(None, "buffer_seek", buf, 0, 0)
    c.add(None, "physics_particle_get_data", buf, 1)
    c.add("flags", "buffer_base64_encode", buf, 0, 20)
    c.add(None, "physics_particle_set_category_flags", 0, 64)
    c.add(None, "physics_particle_get_data", buf, 1)
    c.add("flags_all", "buffer_base64_encode", buf, 0, 20)
    c.add(None, "physics_particle_delete", 4)
    c.add(None, "physics_particle_delete", 400)
    c.add(None, "physics_particle_delete", -1)
    c.add(None, "physics_particle_get_data", buf, 1)
    c.add("flags_deleted", "buffer_base64_encode", buf, 0, 20)
    # Settings.
    for name, value in [("radius", 5), ("density", 2.5), ("damping", 0.25), ("gravity_scale", -1)]:
        c.add(f"{name}_before", f"physics_particle_get_{name}")
        c.add(None, f"physics_particle_set_{name}", value)
        c.add(f"{name}_after", f"physics_particle_get_{name}")
    c.add(None, "physics_particle_set_radius", -3)
    c.add("radius_refused", "physics_particle_get_radius")
    c.add("max_before", "physics_particle_get_max_count")
    c.add(None, "physics_particle_set_max_count", 6)
    c.add("max_after", "physics_particle_get_max_count")
    c.add("sixth", "physics_particle_create", 0, 10, 10, 0, 0, 0, 1, 0)
    c.add("seventh", "physics_particle_create", 0, 10, 10, 0, 0, 0, 1, 0)
    c.add(None, "physics_particle_set_max_count", 0)
    # Drawing: a sprite that does not exist draws nothing and says nothing.
    c.add("draw_missing", "physics_particle_draw", 0, 0, 42, 0)
    c.add("draw_ext_missing", "physics_particle_draw_ext", 0, 0, 42, 0, 1, 1, 0, 0xFFFFFF, 1)
    # Groups: a box turned 30 degrees at (160, 120), 20 px half extents.
    c.add(None, "physics_particle_group_begin", 0, 0, 160, 120, 30, 0, 0, 0, 0xFFFFFF, 1, 1, 5)
    c.add("box_extra", "physics_particle_group_box", 20, 20, 123)
    c.add("g0", "physics_particle_group_end")
    c.add("g0_count", "physics_particle_group_count", 0)
    c.add("g0_x", "physics_particle_group_get_x", 0)
    c.add("g0_y", "physics_particle_group_get_y", 0)
    c.add("g0_angle", "physics_particle_group_get_angle", 0)
    c.add("g0_centre_x", "physics_particle_group_get_centre_x", 0)
    c.add("g0_centre_y", "physics_particle_group_get_centre_y", 0)
    c.add("g0_mass", "physics_particle_group_get_mass", 0)
    c.add(None, "buffer_seek", buf, 0, 0)
    c.add("g0_data", "physics_particle_group_get_data", 0, buf, 2)
    c.add("g0_bytes", "buffer_base64_encode", buf, 0, 256)
    # The definition stays: a second group with the same box takes id 1.
    c.add("g1", "physics_particle_group_end")
    c.add(None, "physics_particle_group_delete", 0)
    c.add("g0_gone", "physics_particle_group_count", 0)
    c.add("g0_gone_x", "physics_particle_group_get_x", 0)
    c.add(None, "physics_particle_set_group_flags", 1, 1)
    c.add("g1_flags", "physics_particle_get_group_flags", 1)
    c.add(None, "physics_particle_group_begin", 0, 0, 60, 180, 0, 0, 0, 0, 0xFF, 1, 1, 9)
    c.add(None, "physics_particle_group_circle", 10, 0)
    c.add("g_circle", "physics_particle_group_end")
    c.add("g_circle_count", "physics_particle_group_count", {"$": c.names["g_circle"]})
    c.add(None, "physics_particle_group_polygon", 0)
    for x, y in [(-10, -10), (10, -10), (0, 10)]:
        c.add(None, "physics_particle_group_add_point", x, y, 0)
    c.add("g_triangle", "physics_particle_group_end")
    c.add(None, "physics_particle_group_polygon", 0)
    c.add(None, "physics_particle_group_add_point", 0, 0, 0)
    c.add(None, "physics_particle_group_add_point", 10, 0, 0)
    c.add("g_two_points", "physics_particle_group_end")
    c.add("g1_count", "physics_particle_group_count", 1)
    c.add(None, "physics_particle_group_join", 1, {"$": c.names["g_triangle"]})
    c.add("joined_count", "physics_particle_group_count", 1)
    c.add("triangle_gone", "physics_particle_group_count", {"$": c.names["g_triangle"]})
    c.add("stale_data", "physics_particle_group_get_data", 0, buf, 2)
    c.add("stale_mass", "physics_particle_group_get_mass", 40)
    c.add("stale_angle", "physics_particle_group_get_angle", -2)
    c.add(None, "physics_particle_group_join", 40, 1)
    c.add(None, "physics_particle_group_delete", 40)
    c.add("bad_group_buffer", "physics_particle_group_get_data", 1, 77, 2)
    c.add("total", "physics_particle_count")
    # The body variables are installed in the program: the room's ball, its floor
    # and a plain instance.
    c.add("ball_x", "@var", 100001, "phy_position_x")
    c.add("ball_dynamic", "@var", 100001, "phy_dynamic")
    c.add("floor_dynamic", "@var", 100002, "phy_dynamic")
    c.add("plain_rotation", "@var", 100003, "phy_rotation")

    lines = run(c.calls)
    r = {name: lines[k] for name, k in c.names.items()}
    v = {name: line.get("value") for name, line in r.items()}
    reported = {name for name, line in r.items() if "report" in line}

    for i in range(5):
        check(f"create {i}", v[f"create{i}"], i)
    check("count", v["count"], 5)
    check("get_data result", v["data"], -1)
    check("position after the data", v["tell"], 4)
    raw = base64.b64decode(v["bytes"])
    check("bytes before the position", raw[:4], b"\0\0\0\0")
    for i, (x, y) in enumerate(spots):
        flags, px, py, category = struct.unpack_from("<Iffi", raw, 4 + 16 * i)
        check(f"particle {i} flags", flags, 0)
        near(f"particle {i} x", px, f32(x), 1e-3)
        near(f"particle {i} y", py, f32(y), 1e-3)
        check(f"particle {i} category", category, 7 if i == 4 else i)
    colour, category = struct.unpack_from("<Ii", base64.b64decode(v["colour_bytes"]), 0)
    check("get_data_particle result", v["colour"], -1)
    check("colour word", hex(colour), hex(0x7F112233))
    check("one particle's category", category, 7)
    for name in ["bad_buffer", "bad_buffer_particle"]:
        check(name, (v[name], "Illegal Buffer Index" in r[name].get("report", "")), (-1, True))
    check("particle index past the end", v["bad_index"], -1)
    check("buffer untouched by it", v["bad_index_bytes"], v["colour_bytes"])
    check("missing list", "Data structure with index does not exist." in r["poly_missing"].get("report", ""), True)
    check("count keeps the dead until a step", v["count_after_delete"], 5)
    check("flags after deletes and sets", struct.unpack("<5I", base64.b64decode(v["flags"])), (12, 2, 2, 2, 32))
    check("flags of category 0 (all)", struct.unpack("<5I", base64.b64decode(v["flags_all"])), (64, 66, 66, 66, 64))
    check("flags after a delete", struct.unpack("<5I", base64.b64decode(v["flags_deleted"])), (64, 66, 66, 66, 66))
    near("radius before", v["radius_before"], 10)
    near("radius after", v["radius_after"], 5)
    near("radius refused", v["radius_refused"], 5)
    for name, after in [("density", 2.5), ("damping", 0.25), ("gravity_scale", -1)]:
        check(name, (v[name + "_before"], v[name + "_after"]), (1, after))
    check("max count", (v["max_before"], v["max_after"]), (0, 6))
    check("create up to the maximum", (v["sixth"], v["seventh"]), (5, -1))
    check("group ids", (v["g0"], v["g1"], v["g_circle"]), (0, 1, 0))
    check("box group made particles", v["g0_count"] > 0, True)
    near("group x", v["g0_x"], 160)
    near("group y", v["g0_y"], 120)
    near("group angle", v["g0_angle"], -30)
    near("group centre x", v["g0_centre_x"], 160, 0.5)
    near("group centre y", v["g0_centre_y"], 120, 0.5)
    check("group mass", v["g0_mass"] > 0, True)
    check("group data result", v["g0_data"], -1)
    points = struct.unpack_from("<%df" % (2 * v["g0_count"]), base64.b64decode(v["g0_bytes"]), 0)
    a = math.radians(30)
    for i in range(v["g0_count"]):
        dx, dy = points[2 * i] - 160, points[2 * i + 1] - 120
        # Back into the box's own frame: its angle on screen is -30 library degrees.
        lx, ly = dx * math.cos(a) - dy * math.sin(a), dx * math.sin(a) + dy * math.cos(a)
        if abs(lx) > 20.01 or abs(ly) > 20.01:
            FAILURES.append(f"group particle {i} at ({points[2 * i]}, {points[2 * i + 1]}) is outside the box")
    check("deleted group reads 0", (v["g0_gone"], v["g0_gone_x"]), (0, 0))
    check("group flags", v["g1_flags"], 1)
    check("circle group made particles", v["g_circle_count"] > 0, True)
    check("triangle group", isinstance(v["g_triangle"], int) and v["g_triangle"] > 1, True)
    check("two points make no group", v["g_two_points"], -1)
    check("join adds the counts", v["joined_count"] > v["g1_count"], True)
    check("joined group's slot empties", v["triangle_gone"], 0)
    check("stale group data", v["stale_data"], -1)
    check("stale readings", (v["stale_mass"], v["stale_angle"]), (0, 0))
    check("group data with a bad buffer", (v["bad_group_buffer"], "Illegal Buffer Index" in
                                           r["bad_group_buffer"].get("report", "")), (-1, True))
    # The body sits on the circle's centre, 8 px right of the instance at x = 100.
    near("ball's phy_position_x", v["ball_x"], 108)
    check("phy_dynamic", (v["ball_dynamic"], v["floor_dynamic"]), (1, 0))
    check("phy_rotation without a body", r["plain_rotation"].get("kind"), "undefined")
    check("reports", sorted(reported), sorted(["bad_buffer", "bad_buffer_particle", "poly_missing",
                                               "bad_group_buffer"]))


without_a_room()
in_a_world()
if FAILURES:
    print("\n".join(FAILURES))
    sys.exit(1)
print("ok")
