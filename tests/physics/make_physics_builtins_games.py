#!/usr/bin/env python3
"""Writes two bytecode games for the physics built-ins; neither room has a world of
its own.

tests/fixtures/physics_builtins (driven through callbuiltins by
physics_builtins_test.py): obj_a with two instances (100001 at (100, 100), 100002
at (300, 100)), obj_b with one (100003 at (500, 100)), and obj_c .. obj_empty
(objects 2 to 5) without instances.

tests/fixtures/physics_fall (played by the bare runner, physics_fall_test.py):
obj_faller at (100, 50) makes the world in its create event (0.1 metres a pixel,
120 steps a second in a room of speed 60, gravity (0, 10)), binds a circle of
radius 8 px and density 1 to itself, and prints its y (six decimals) on each of
40 steps; then
the game ends.

Run once; the JSON is checked in and reviewed.

    make_physics_builtins_games.py REPO
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from make_vm_game import (ADD_VD, CONV_D_V, POP_GLOBAL_VD, POP_GLOBAL_VV, PUSH_GLOBAL_V,  # noqa: E402
                          PUSH_SELF_V, Code, game, write)

SET_EQ_VD = 0x15500300  # variable == double
POPZ_V = 0x9E050000
CREATE, STEP = 0, 3
STEPS = 40


def counter_start():
    start = Code("kzl_GlobalInit_main")
    start.push_double(0)
    start.variable(POP_GLOBAL_VD, "t")
    return start


def call(c, name, *args):
    """Calls the built-in with the arguments (numbers, or ("global", name)),
    leaving its result on the stack."""
    for arg in reversed(args):
        if isinstance(arg, tuple):
            c.variable(PUSH_GLOBAL_V, arg[1])
        else:
            c.push_double(arg)
            c.emit(CONV_D_V)
    c.call(name, len(args))


def builtins_game(folder):
    os.makedirs(folder, exist_ok=True)
    names = ["obj_a", "obj_b", "obj_c", "obj_d", "obj_e", "obj_empty"]
    objects = [{"name": n} for n in names]
    instances = [{"x": 100, "y": 100, "object": 0, "id": 100001},
                 {"x": 300, "y": 100, "object": 0, "id": 100002},
                 {"x": 500, "y": 100, "object": 1, "id": 100003}]
    rooms = [{"name": "rm_main", "width": 640, "height": 360, "speed": 60, "instances": instances}]
    variables = [{"name": "t", "scope": "global", "id": 0}]
    data = game("PhysicsBuiltins", [counter_start()], [], [], variables, objects, rooms)
    data["header"]["lastInstanceId"] = 100004
    write(os.path.join(folder, "game.json"), data)


def fall_game(folder):
    os.makedirs(folder, exist_ok=True)
    strings = []
    codes = [counter_start()]

    create = Code("kzl_Object_obj_faller_Create_0")
    for name, *args in [("physics_world_create", 0.1), ("physics_world_update_speed", 120),
                        ("physics_world_gravity", 0, 10)]:
        call(create, name, *args)
        create.emit(POPZ_V)
    call(create, "physics_fixture_create")
    create.variable(POP_GLOBAL_VV, "f")
    for name, *args in [("physics_fixture_set_circle_shape", ("global", "f"), 8),
                        ("physics_fixture_set_density", ("global", "f"), 1),
                        ("physics_fixture_bind", ("global", "f"), -1),
                        ("physics_fixture_delete", ("global", "f"))]:
        call(create, name, *args)
        create.emit(POPZ_V)
    codes.append(create)

    step = Code("kzl_Object_obj_faller_Step_0")
    step.variable(PUSH_GLOBAL_V, "t")
    step.push_double(1)
    step.emit(ADD_VD)
    step.variable(POP_GLOBAL_VV, "t")
    # Six decimals show the last bits of a float.
    step.push_double(6)
    step.emit(CONV_D_V)
    step.push_double(1)
    step.emit(CONV_D_V)
    step.variable(PUSH_SELF_V, "y")
    step.call("string_format", 3)
    step.show()
    step.variable(PUSH_GLOBAL_V, "t")
    step.push_double(STEPS)
    step.emit(SET_EQ_VD)
    skip = step.at()
    step.branch(0xB8, 0)  # bf
    step.call("game_end", 0)
    step.emit(POPZ_V)
    step.words[skip // 4] |= (step.at() - skip) // 4
    codes.append(step)

    objects = [{"name": "obj_faller", "events": [{"type": CREATE, "subtype": 0, "code": 1},
                                                 {"type": STEP, "subtype": 0, "code": 2}]}]
    rooms = [{"name": "rm_main", "width": 640, "height": 360, "speed": 60,
              "instances": [{"x": 100, "y": 50, "object": 0, "id": 100001}]}]
    variables = [{"name": "t", "scope": "global", "id": 0}, {"name": "f", "scope": "global", "id": 1},
                 {"name": "y", "scope": "lookup"}]
    data = game("PhysicsFall", codes, strings, [], variables, objects, rooms)
    data["header"]["lastInstanceId"] = 100002
    write(os.path.join(folder, "game.json"), data)


def main():
    repo = sys.argv[1]
    builtins_game(os.path.join(repo, "tests", "fixtures", "physics_builtins"))
    fall_game(os.path.join(repo, "tests", "fixtures", "physics_fall"))


if __name__ == "__main__":
    main()
