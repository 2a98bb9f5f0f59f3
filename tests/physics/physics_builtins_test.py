#!/usr/bin/env python3
"""The physics world, fixture, body and joint built-ins through callbuiltins, as one
table: each row is a call, the result it must give and the messages it must report
(each once, in order). First without a game (no room), then in physics_builtins
(make_physics_builtins_games.py), whose room starts without a world: the no-world
rows first, then the world is made and bodies bound.

    physics_builtins_test.py CALLBUILTINS GAME
"""
import json
import os
import re
import subprocess
import sys

NO_WORLD = "The current room does not have a physics world representation"
NO_BODY = "The instance does not have an associated physics representation"
NO_FIXTURE = "The physics fixture does not exist"
BIND_NO_WORLD = "Cannot bind a fixture if no physics world exists for the current room"
NO_ROOM = "No room is available to create a physics world for"
NO_JOINT = "A joint does not exist"
PAUSE_NO_WORLD = "physics_pause_enable() " + NO_WORLD
BAD_SCALE = "physics_world_create: the pixel to metre scale must be a finite number of at least 1e-30"
BAD_POINT = "The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points"
U = None  # undefined


def no_body(creator):
    return creator + ": An instance does not have an associated physics representation"


A1, A2, B = 100001, 100002, 100003  # obj_a twice (bodies later), obj_b (never a body)
EMPTY = 5                            # obj_empty: no instances


def on(instance, call):
    return ["@with", instance, call]


# Clockwise on the screen (y grows downwards), convex.
OCTAGON = [(20, 0), (14, 14), (0, 20), (-14, 14), (-20, 0), (-14, -14), (0, -20), (14, -14)]


class Raises:
    """The call raises a fatal error with this text."""

    def __init__(self, text):
        self.text = text

    def __repr__(self):
        return "raises " + repr(self.text)


DISTANCE = ["physics_joint_distance_create", -1, A2, 100, 100, 200, 100, False]

# [call, result, messages]
WITHOUT_ROOM = [
    [["physics_world_create", 0.1], U, [NO_ROOM]],
    [["physics_world_gravity", 0, 10], U, [NO_ROOM]],
    [["physics_world_update_speed", 30], U, [NO_ROOM]],
    [["physics_world_update_iterations", 5], U, [NO_ROOM]],
    [["physics_world_draw_debug", 1], U, [NO_WORLD]],
    [["physics_pause_enable", True], U, [PAUSE_NO_WORLD]],
    [["physics_get_density", 0], -1, [NO_BODY]],
    [["physics_get_friction", 0], -1, [NO_BODY]],
    [["physics_set_restitution", 0, 1], 0, [NO_BODY]],
    [["physics_test_overlap", 0, 0, 0, -1], 0, [NO_BODY]],
    [["physics_apply_torque", 1], U, [NO_BODY]],
    [["physics_apply_force", 0, 0, 1, 1], U, [NO_BODY]],
    [["physics_draw_debug"], U, [NO_WORLD]],
    [["physics_remove_fixture", -1, 0], -1, [BIND_NO_WORLD]],
    [["physics_joint_get_value", 1, 0], U, [NO_JOINT]],
]

IN_GAME = [
    # No world yet.
    [["physics_world_gravity", 0, 10], U, [NO_WORLD]],
    [["physics_world_update_speed", 30], U, [NO_WORLD]],
    [["physics_pause_enable", False], U, [PAUSE_NO_WORLD]],
    [["physics_fixture_create"], 1, []],
    [["physics_fixture_set_box_shape", 1, 8, 8], U, [NO_WORLD]],
    [["physics_fixture_set_circle_shape", 1, 8], U, [NO_WORLD]],
    [["physics_fixture_add_point", 1, 0, 0], U, [NO_WORLD]],
    [["physics_fixture_set_density", 99, 1], U, [NO_FIXTURE]],
    [["physics_fixture_set_box_shape", 99, 8, 8], U, [NO_FIXTURE]],
    [["physics_fixture_bind", 99, 0], -1, [NO_FIXTURE]],
    [["physics_fixture_bind", 1, 0], -1, [BIND_NO_WORLD]],
    [on(A1, DISTANCE), -1, [NO_WORLD]],
    [["physics_joint_distance_create", EMPTY, A1, 0, 0, 0, 0, False], -1, ["Unable to find instance: 5"]],
    [["physics_joint_rope_create", A1, 123456, 0, 0, 0, 0, 10, False], -1, ["Unable to find instance: 123456"]],
    [["physics_joint_weld_create", 9, A1, 0, 0, 0, 0, 0, False], -1, ["Unable to find instance: 9"]],
    [["physics_joint_delete", 1], U, [NO_WORLD]],
    [["physics_remove_fixture", A1, 0], -1, [BIND_NO_WORLD]],
    # A scale that would make every later division infinite changes nothing.
    [["physics_world_create", 0], U, [BAD_SCALE]],
    [["physics_world_create", -0.5], U, [BAD_SCALE]],
    # Finite and above 0, but every body's pixel position would be infinite.
    [["physics_world_create", 1e-40], U, [BAD_SCALE]],
    [["physics_world_gravity", 0, 10], U, [NO_WORLD]],
    # The world, and a box of 16 x 16 px on both instances of obj_a.
    [["physics_world_create", 0.1], U, []],
    [["physics_world_gravity", 0, 10], U, []],
    [["physics_world_update_iterations", 8], U, []],
    [["physics_fixture_set_box_shape", 1, 8, 8], U, []],
    [["physics_fixture_set_density", 1, 2], U, []],
    [["physics_fixture_set_friction", 1, 0.25], U, []],
    [["physics_fixture_bind", 1, EMPTY], -1, []],
    [["physics_fixture_bind", 1, 0], 0, []],
    [["physics_fixture_create"], 2, []],
    [["physics_fixture_set_polygon_shape", 2], U, []],
    [["physics_fixture_add_point", 2, 0, 0], U, []],
    [["physics_fixture_add_point", 2, 10, 0], U, []],
    # A concave point is fatal; a ninth point is refused with a report.
    [["physics_fixture_add_point", 2, 10, -10], Raises("ERROR: The polygon shape for fixture 2 is concave or "
                                                       "ordered anti-clockwise"), []],
    [["physics_fixture_set_polygon_shape", 2], U, []],
] + [[["physics_fixture_add_point", 2, x, y], U, []] for x, y in OCTAGON] + [
    [["physics_fixture_add_point", 2, 30, 30], U, [BAD_POINT]],
    [["physics_fixture_delete", 2], U, []],
    [["physics_fixture_set_density", 2, 1], U, [NO_FIXTURE]],
    # The calling instance's body.
    [on(A1, ["physics_get_density", 0]), 2, []],
    [on(A1, ["physics_get_friction", 0]), 0.25, []],
    [on(A1, ["physics_get_density", 7]), 0, []],
    [on(A1, ["physics_set_friction", 0, -3]), 0, []],
    [on(A1, ["physics_get_friction", 0]), 0, []],
    [on(A1, ["physics_set_restitution", 0, 0.5]), 0, []],
    [on(A1, ["physics_get_restitution", 0]), 0.5, []],
    [on(B, ["physics_get_density", 0]), -1, [NO_BODY]],
    [on(B, ["physics_apply_impulse", 0, 0, 1, 1]), U, [NO_BODY]],
    [on(B, ["physics_mass_properties", 1, 0, 0, 1]), U, [NO_BODY]],
    [on(B, ["physics_draw_debug"]), U, []],
    [on(A1, ["physics_apply_force", 100, 100, 0, 1]), U, []],
    [on(A1, ["physics_apply_angular_impulse", 1]), U, []],
    # -1 is the body itself: where it stands, and far away from itself.
    [on(A1, ["physics_test_overlap", 100, 100, 0, -1]), 1, []],
    [on(A1, ["physics_test_overlap", 300, 100, 45, -1]), 0, []],
    [on(A1, ["physics_test_overlap", 300, 100, 45, A2]), 1, []],
    [on(A1, ["physics_test_overlap", 300, 100, 0, 0]), 1, []],
    [on(A1, ["physics_test_overlap", 500, 100, 0, B]), 0, []],
    # Joints: ids from 1, lengths in pixels through the scale, angles in degrees.
    [on(B, ["physics_joint_distance_create", -1, A1, 0, 0, 0, 0, False]), -1,
     [no_body("physics_joint_distance_create")]],
    [on(B, ["physics_joint_rope_create", A1, -1, 0, 0, 0, 0, 10, False]), -1,
     [no_body("physics_rope_distance_create")]],
    [on(B, ["physics_joint_wheel_create", -1, A1, 0, 0, 0, 1, False, 0, 0, 0, 0, False]), -1,
     [no_body("physics_joint_wheel_create")]],
    [on(A1, DISTANCE), 1, []],
    [["physics_joint_get_value", 1, 15], 100, []],
    [["physics_joint_set_value", 1, 15, 50], U, []],
    [["physics_joint_get_value", 1, 15], 50, []],
    [["physics_joint_revolute_create", 0, A2, 200, 100, -45, 45, True, 0, 0, False, False], 2, []],
    [["physics_joint_get_value", 2, 19], -45, []],
    [["physics_joint_set_value", 2, 20, 30], U, []],
    [["physics_joint_get_value", 2, 19], -45, []],
    [["physics_joint_get_value", 2, 20], 30, []],
    [["physics_joint_enable_motor", 2, True], U, []],
    # Every creator's arguments in their places, read back by value id.
    [["physics_joint_weld_create", A1, A2, 200, 100, 90, 4, 0.5, False], 3, []],
    [["physics_joint_get_value", 3, 8], -1.5707963, []],
    [["physics_joint_get_value", 3, 18], 4, []],
    [["physics_joint_get_value", 3, 17], 0.5, []],
    [["physics_joint_rope_create", A1, A2, 100, 100, 300, 100, 250, False], 4, []],
    [["physics_joint_get_value", 4, 22], 250, []],
    [["physics_joint_prismatic_create", A1, A2, 200, 100, 1, 0, -10, 10, True, 5, 2, False, False], 5, []],
    [["physics_joint_get_value", 5, 14], 5, []],
    [["physics_joint_wheel_create", A1, A2, 200, 100, 0, 1, True, 7, 3, 2, 0.3, False], 6, []],
    [["physics_joint_get_value", 6, 10], 7, []],
    [["physics_joint_get_value", 6, 18], 2, []],
    [["physics_joint_get_value", 6, 17], 0.3, []],
    [["physics_joint_friction_create", A1, A2, 200, 100, 6, 9, False], 7, []],
    [["physics_joint_get_value", 7, 24], 6, []],
    [["physics_joint_get_value", 7, 23], 9, []],
    [["physics_joint_pulley_create", A1, A2, 100, 0, 300, 40, 0, 0, 0, 0, 1, False], 8, []],
    [["physics_joint_get_value", 8, 15], 100, []],
    [["physics_joint_get_value", 8, 16], 60, []],
    [["physics_joint_gear_create", A1, A2, 2, 5, 1], 9, []],
    [["physics_joint_gear_create", A1, A2, 2, 99, 1], -1, [NO_JOINT]],
    [["physics_joint_gear_create", A1, A2, 1, 2, 1], -1, []],
    [["physics_joint_get_value", 99, 0], U, [NO_JOINT]],
    [["physics_joint_set_value", 99, 15, 1], U, [NO_JOINT]],
    [["physics_joint_enable_motor", 99, True], U, [NO_JOINT]],
    [["physics_joint_delete", 99], U, []],
    # Making the world again changes its scale only: the joint and the bodies stay.
    [["physics_world_create", 0.2], U, []],
    [["physics_joint_get_value", 1, 15], 25, []],
    [on(A2, ["physics_get_density", 0]), 2, []],
    [["physics_joint_delete", 1], U, []],
    [["physics_joint_get_value", 1, 15], U, [NO_JOINT]],
    [["physics_pause_enable", True], U, []],
    [["physics_world_draw_debug", 0], U, []],
    [on(A1, ["physics_draw_debug"]), U, []],
    # Removing fixtures from what the target selects: 1 or 0 per body, -1 for none.
    [["physics_remove_fixture", B, 0], -1, []],
    [["physics_remove_fixture", A1, 0], 1, []],
    [["physics_remove_fixture", A1, 0], 0, []],
    [["physics_remove_fixture", 0, 0], 1, []],
    [["physics_remove_fixture", 0, 0], 0, []],
]

REPORT = re.compile(r"ERROR!!! :: #+\nERROR in\n(?:.*\n)*?\n\n((?:.+\n)+?)#{20,}\n")


def run(tool, args, rows):
    calls = [row[0] for row in rows]
    env = dict(os.environ, SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy")
    done = subprocess.run([tool] + args, input=json.dumps(calls), stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, env=env, timeout=120)
    out = done.stdout
    failures = []
    pending = ""
    seen = 0
    for line in out.splitlines(keepends=True):
        if not line.startswith('{"call":'):
            pending += line
            continue
        answer = json.loads(line)
        k = answer["call"]
        seen += 1
        call, want, messages = rows[k]
        got_messages = [m.rstrip("\n") for m in REPORT.findall(pending)]
        pending = ""
        if isinstance(want, Raises) or "error" in answer:
            if not isinstance(want, Raises) or want.text not in answer.get("error", ""):
                failures.append("%s: got %s, want %s" % (call, answer, want))
            continue
        got = answer["value"]
        if want is None:
            ok = answer["kind"] == "undefined"
        else:
            ok = answer["kind"] == "number" and isinstance(got, (int, float)) and abs(got - want) < 1e-4
        if not ok:
            failures.append("%s: got %s %s, want %s" % (call, answer["kind"], got, want))
        if got_messages != messages:
            failures.append("%s: reported %s, want %s" % (call, got_messages, messages))
    if seen != len(rows):
        failures.append("%d answers for %d calls" % (seen, len(rows)))
    for marker in ("AddressSanitizer", "LeakSanitizer", "runtime error:"):
        if marker in out:
            failures.append("sanitizer: " + marker)
    if failures:
        print("\n".join(failures))
        print("--- output\n" + out[-6000:])
    return not failures


def main():
    tool, game = sys.argv[1:3]
    ok = run(tool, [], WITHOUT_ROOM)
    ok = run(tool, ["-game", game, "-noaudio"], IN_GAME) and ok
    if not ok:
        sys.exit(1)
    print("%d calls without a room, %d in the game" % (len(WITHOUT_ROOM), len(IN_GAME)))


if __name__ == "__main__":
    main()
