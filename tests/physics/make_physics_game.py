#!/usr/bin/env python3
"""Writes tests/fixtures/physics_game: a bytecode game with physics rooms that the
bare runner plays (physics_game_test.py checks what it prints).

rm_main (a world of 0.02 metres a pixel, gravity (0, 10)):
- a box resting on the ground: each prints its name and its partner's on its
  collision event ("box ground", "ground box");
- a ball that falls through a sensor ("sensor ball", "ball sensor") onto the
  ground, and destroys itself in its own collision event with it ("ball ground");
  the ground still receives its own event of that record ("ground ball");
- a stone that lands later: the ground's event with it ("ground stone") goes to
  the next room in the middle of the delivery (the stone has no event of its own);
- a persistent, static keeper, then 26 fillers, each colliding with itself, so
  that the collision categories run out: obj_late, the 33rd owner, reports the
  category error and falls through the ground ("late ground" never shows);
- a persistent controller prints "step" on every step event and ends the game
  at step 120.

rm_next (its own world): the keeper comes along, rebuilt in the new world, and a
crate falls onto it ("crate keeper", "keeper crate").

Run once; the JSON and images are checked in and reviewed.

    make_physics_game.py REPO
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "fixtures"))
from make_vm_game import (ADD_VD, POP_GLOBAL_VD, POP_GLOBAL_VV, PUSH_GLOBAL_V, Code,  # noqa: E402
                          game, write)
from pngfile import png  # noqa: E402

SET_EQ_VD = 0x15500300  # variable == double
POPZ_V = 0x9E050000
FILLERS = 26
STEP, COLLISION = 3, 4


def solid(colour):
    return lambda x, y: colour


class Game:
    def __init__(self):
        self.strings = []
        self.codes = []

    def text(self, t):
        if t not in self.strings:
            self.strings.append(t)
        return self.strings.index(t)

    def add(self, code):
        self.codes.append(code)
        return len(self.codes) - 1

    def say(self, name, message, then=None):
        """Prints the message, then calls the built-in named by then, if any."""
        c = Code(name)
        c.push_string(self.text(message))
        c.show()
        if then:
            c.call(then, 0)
            c.emit(POPZ_V)
        return self.add(c)

    def when_step_is(self, c, step, function):
        c.variable(PUSH_GLOBAL_V, "t")
        c.push_double(step)
        c.emit(SET_EQ_VD)
        skip = c.at()
        c.branch(0xB8, 0)  # bf
        c.call(function, 0)
        c.emit(POPZ_V)
        c.words[skip // 4] |= (c.at() - skip) // 4


def main():
    repo = sys.argv[1]
    folder = os.path.join(repo, "tests", "fixtures", "physics_game")
    os.makedirs(folder, exist_ok=True)
    png(os.path.join(folder, "block.png"), 16, 16, solid((200, 120, 40, 255)))
    png(os.path.join(folder, "ball.png"), 16, 16,
        lambda x, y: (40, 160, 220, 255) if (x - 7.5) ** 2 + (y - 7.5) ** 2 <= 64 else (0, 0, 0, 0))
    png(os.path.join(folder, "ground.png"), 160, 16, solid((60, 140, 60, 255)))

    g = Game()
    start = Code("kzl_GlobalInit_main")
    start.push_double(0)
    start.variable(POP_GLOBAL_VD, "t")
    g.add(start)

    step = Code("kzl_Object_obj_control_Step_0")
    step.variable(PUSH_GLOBAL_V, "t")
    step.push_double(1)
    step.emit(ADD_VD)
    step.variable(POP_GLOBAL_VV, "t")
    step.push_string(g.text("step"))
    step.show()
    g.when_step_is(step, 120, "game_end")
    control_step = g.add(step)

    # Object indices.
    CONTROL, GROUND, BOX, SENSOR, BALL, KEEPER, CRATE, LATE, STONE = range(9)
    FILLER = 9
    box_points = [[0, 0], [16, 0], [16, 16], [0, 16]]
    ground_points = [[0, 0], [160, 0], [160, 16], [0, 16]]
    circle = [[8, 8], [8, 0]]

    def physics(points, shape=1, density=0.0, sensor=False):
        return {"enabled": True, "shape": shape, "density": density, "sensor": sensor, "friction": 0.5,
                "points": points}

    def events(name, partners):
        return [{"type": COLLISION, "subtype": index,
                 "code": g.say("kzl_Object_%s_Collision_%d" % (name, index), message, then)}
                for index, message, then in partners]

    objects = [None] * (FILLER + FILLERS)
    objects[CONTROL] = {"name": "obj_control", "persistent": True,
                        "events": [{"type": STEP, "subtype": 0, "code": control_step}]}
    objects[GROUND] = {"name": "obj_ground", "sprite": 2, "physics": physics(ground_points),
                       "events": events("obj_ground", [(BOX, "ground box", None), (BALL, "ground ball", None),
                                                       (STONE, "ground stone", "room_goto_next")])}
    objects[BOX] = {"name": "obj_box", "sprite": 0, "physics": physics(box_points, density=1.0),
                    "events": events("obj_box", [(GROUND, "box ground", None)])}
    objects[SENSOR] = {"name": "obj_sensor", "sprite": 0, "physics": physics(box_points, sensor=True),
                       "events": events("obj_sensor", [(BALL, "sensor ball", None)])}
    objects[BALL] = {"name": "obj_ball", "sprite": 1, "physics": physics(circle, shape=0, density=1.0),
                     "events": events("obj_ball", [(SENSOR, "ball sensor", None),
                                                   (GROUND, "ball ground", "instance_destroy")])}
    objects[KEEPER] = {"name": "obj_keeper", "sprite": 0, "persistent": True, "physics": physics(box_points),
                       "events": events("obj_keeper", [(CRATE, "keeper crate", None)])}
    objects[CRATE] = {"name": "obj_crate", "sprite": 0, "physics": physics(box_points, density=1.0),
                      "events": events("obj_crate", [(KEEPER, "crate keeper", None)])}
    objects[LATE] = {"name": "obj_late", "sprite": 1, "physics": physics(circle, shape=0, density=1.0),
                     "events": events("obj_late", [(GROUND, "late ground", None)])}
    objects[STONE] = {"name": "obj_stone", "sprite": 1, "physics": physics(circle, shape=0, density=1.0)}
    for n in range(FILLERS):
        name = "obj_filler%d" % n
        objects[FILLER + n] = {"name": name, "sprite": 0, "physics": physics(box_points),
                               "events": events(name, [(FILLER + n, "filler", None)])}

    ids = iter(range(100001, 100100))

    def at(obj, x, y):
        return {"x": x, "y": y, "object": obj, "id": next(ids)}

    # Bodies take their categories in this order; obj_late comes 33rd.
    first = [at(CONTROL, 0, 0), at(GROUND, 80, 200), at(BOX, 120, 184), at(SENSOR, 100, 120),
             at(BALL, 100, 90), at(STONE, 160, 10), at(KEEPER, 200, 150)]
    first += [at(FILLER + n, 400 + 20 * (n % 10), 20 * (n // 10)) for n in range(FILLERS)]
    first += [at(LATE, 180, 150)]
    second = [at(CRATE, 200, 100)]
    world = {"gravityX": 0, "gravityY": 10, "pixelsToMetres": 0.02}
    rooms = [{"name": "rm_main", "width": 640, "height": 360, "speed": 60, "physics": world, "instances": first},
             {"name": "rm_next", "width": 640, "height": 360, "speed": 60, "physics": world, "instances": second}]

    variables = [{"name": "t", "scope": "global", "id": 0}]
    data = game("PhysicsGame", g.codes, g.strings, [], variables, objects, rooms)
    data["header"]["roomOrder"] = [0, 1]
    data["header"]["lastInstanceId"] = next(ids)
    data["sprites"] = [{"name": "spr_block", "frames": ["block.png"]},
                       {"name": "spr_ball", "frames": ["ball.png"]},
                       {"name": "spr_ground", "frames": ["ground.png"]}]
    write(os.path.join(folder, "game.json"), data)


if __name__ == "__main__":
    main()
