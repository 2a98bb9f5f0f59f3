#!/usr/bin/env python3
"""Writes tests/fixtures/skeleton_events: a bytecode game with one skeleton sprite
(a blue body and a red glow drawn additively over it, a bounding box, and a
one-second animation keying two events) and two objects with it: oDrawn draws
it with draw_self in its draw event; oTested is invisible and only poses it
through collision_point in its step event. Each one's animation-event code
prints its name, event_data's size and each key with its value; oDrawn's step
event, once the four events came, prints event_data again and ends the game (or
ends it after 150 steps). Run once; the files are checked in and reviewed.

    make_skeleton_events.py REPO
"""
import json
import os
import sys

sys.path.insert(0, os.path.join(sys.argv[1] if len(sys.argv) > 1 else ".", "tests", "fixtures"))
import bytecode  # noqa: E402
from pngfile import png  # noqa: E402

KEYS = ["name", "track", "integer", "float", "string"]

PUSH_SELF_V = 0xC005FFFF     # push.v self.
PUSH_GLOBAL_V = 0xC005FFFB   # push.v global.
POP_GLOBAL_VD = 0x4505FFFB   # pop.v.d global.
POP_GLOBAL_VV = 0x4555FFFB   # pop.v.v global.
ADD_VD = 0x0C500000          # variable + double
SET_GE_VD = 0x15500500       # variable >= double
POPZ_V = 0x9E050000


class Code(bytecode.Code):
    def __init__(self, name, strings):
        super().__init__(name)
        self.strings = strings

    def text(self, value):
        if value not in self.strings:
            self.strings.append(value)
        self.emit(0xC0060000, self.strings.index(value), 0x07560000)  # push.s, conv.s.v

    def call(self, name, count):
        self.call_pushed(name, count)

    def show(self):
        self.call("show_debug_message", 1)
        self.emit(POPZ_V)

    def end_game(self):
        self.call("game_end", 0)
        self.emit(POPZ_V)

    def increment(self, name):
        self.variable(PUSH_GLOBAL_V, name)
        self.double(1)
        self.emit(ADD_VD)
        self.variable(POP_GLOBAL_VV, name)

    def when_at_least(self, name, value, body):
        """if (global.name >= value) { body }"""
        self.variable(PUSH_GLOBAL_V, name)
        self.double(value)
        self.emit(SET_GE_VD)
        skip = self.at()
        self.emit(0xB8000000)  # bf past the body
        body()
        self.words[skip // 4] |= (self.at() - skip) // 4


def init_code(strings):
    c = Code("kzl_GlobalInit_events", strings)
    for name in ("fired", "steps"):
        c.double(0)
        c.variable(POP_GLOBAL_VD, name)
    return c


def draw_code(strings):
    c = Code("kzl_Object_oDrawn_Draw_0", strings)
    c.call("draw_self", 0)
    c.emit(POPZ_V)
    return c


def event_code(strings, name, header):
    """The animation event: its header, the map's size, then key and value by key."""
    c = Code(name, strings)
    c.text(header)
    c.show()
    c.variable(PUSH_SELF_V, "event_data")
    c.call("ds_map_size", 1)
    c.show()
    for key in KEYS:
        c.text(key)
        c.show()
        c.text(key)
        c.variable(PUSH_SELF_V, "event_data")
        c.call("ds_map_find_value", 2)
        c.show()
    c.increment("fired")
    return c


def tested_step_code(strings):
    """collision_point(32, 32, oTested, false, false): the test poses the skeleton."""
    c = Code("kzl_Object_oTested_Step_0", strings)
    for value in (0, 0, 1, 32, 32):  # the last argument first
        c.double(value)
        c.emit(0x07500000)  # conv.d.v
    c.call("collision_point", 5)
    c.emit(POPZ_V)
    return c


def step_code(strings):
    c = Code("kzl_Object_oDrawn_Step_0", strings)

    def after():
        c.text("after")
        c.show()
        c.variable(PUSH_SELF_V, "event_data")
        c.show()
        c.end_game()

    def timed_out():
        c.text("no events")
        c.show()
        c.end_game()

    c.when_at_least("fired", 4, after)
    c.increment("steps")
    c.when_at_least("steps", 150, timed_out)
    return c


def skeleton():
    return {
        "skeleton": {"hash": "events", "version": "3.8.99", "width": 32, "height": 32},
        "bones": [{"name": "root"}],
        "slots": [
            {"name": "bodySlot", "bone": "root", "attachment": "body"},
            {"name": "glowSlot", "bone": "root", "attachment": "glow", "blend": "additive"},
            {"name": "hitSlot", "bone": "root", "attachment": "hit"},
        ],
        "skins": [{"name": "default", "attachments": {
            "bodySlot": {"body": {"width": 32, "height": 32}},
            "glowSlot": {"glow": {"x": 8, "y": 8, "width": 16, "height": 16}},
            "hitSlot": {"hit": {"type": "boundingbox", "vertexCount": 4,
                                "vertices": [-16, -16, 16, -16, 16, 16, -16, 16]}},
        }}],
        "events": {"hit": {"int": 1, "float": 0.5, "string": "data"},
                   "step": {"int": 4, "float": 0.75, "string": "stepping"}},
        "animations": {"wave": {
            "bones": {"root": {"rotate": [{"time": 0, "angle": 0}, {"time": 1, "angle": 0}]}},
            # The first keys its own values; the second takes its event's.
            "events": [{"time": 0.25, "name": "hit", "int": 3, "float": 2.5, "string": "left"},
                       {"time": 0.5, "name": "step"}],
        }},
    }


ATLAS = """
glow.png
size: 64,32
format: RGBA8888
filter: Nearest,Nearest
repeat: none
body
  rotate: false
  xy: 0, 0
  size: 32, 32
  orig: 32, 32
  offset: 0, 0
  index: -1
glow
  rotate: false
  xy: 32, 0
  size: 16, 16
  orig: 16, 16
  offset: 0, 0
  index: -1
"""


def page(x, y):
    if x < 32:
        return (0, 0, 255, 255)    # body
    if x < 48 and y < 16:
        return (255, 0, 0, 255)    # glow
    return (0, 0, 0, 0)


def game(codes, strings):
    functions = {}
    uses = {}
    for code in codes:
        for function, at in code.calls:
            functions.setdefault(function, []).append({"code": code.name, "at": at})
        for variable, at in code.uses:
            uses.setdefault(variable, []).append({"code": code.name, "at": at})
    variables = [{"name": "fired", "scope": "global", "id": 0}, {"name": "steps", "scope": "global", "id": 1},
                 {"name": "event_data", "scope": "lookup"}]
    return {
        "header": {"version": 17, "projectName": "SkeletonEvents", "displayName": "SkeletonEvents",
                   "majorVersion": 2, "lastInstanceId": 100010, "windowWidth": 64, "windowHeight": 64,
                   "frameRate": 30, "roomOrder": [0]},
        "texturePageSize": 64,
        "strings": strings,
        "code": [{"name": c.name, "bytecode": ["0x%08X" % w for w in c.words]} for c in codes],
        "variables": {"names": [dict(v, occurrences=uses.get(v["name"], [])) for v in variables]},
        "functions": [{"name": f, "occurrences": o} for f, o in functions.items()],
        "sprites": [{"name": "spr_glow", "skeleton": {"format": 2, "json": "glow.json", "atlas": "glow.atlas",
                                                      "pages": ["glow.png"]}}],
        "objects": [
            {"name": "oDrawn", "sprite": 0, "events": [
                {"type": 3, "subtype": 0, "code": 2},
                {"type": 7, "subtype": 59, "code": 3},
                {"type": 8, "subtype": 0, "code": 1},
            ]},
            {"name": "oTested", "sprite": 0, "visible": False, "events": [
                {"type": 3, "subtype": 0, "code": 4},
                {"type": 7, "subtype": 59, "code": 5},
            ]},
        ],
        "rooms": [{"name": "rm_events", "width": 64, "height": 64, "speed": 30, "version": 2,
                   "instances": [{"x": 32, "y": 32, "object": 0, "id": 100001},
                                 {"x": 32, "y": 32, "object": 1, "id": 100002}],
                   "layers": [{"name": "Instances", "id": 1, "kind": "instances", "depth": 0,
                               "instances": [100001, 100002]}]}],
        "globalInit": [0],
    }


def main():
    folder = os.path.join(sys.argv[1], "tests", "fixtures", "skeleton_events")
    os.makedirs(folder, exist_ok=True)
    strings = []
    codes = [init_code(strings), draw_code(strings), step_code(strings),
             event_code(strings, "kzl_Object_oDrawn_Other_59", "drawn event"), tested_step_code(strings),
             event_code(strings, "kzl_Object_oTested_Other_59", "tested event")]
    with open(os.path.join(folder, "glow.json"), "w") as out:
        json.dump(skeleton(), out, indent=1)
        out.write("\n")
    with open(os.path.join(folder, "glow.atlas"), "w") as out:
        out.write(ATLAS)
    png(os.path.join(folder, "glow.png"), 64, 32, page)
    with open(os.path.join(folder, "game.json"), "w") as out:
        json.dump(game(codes, strings), out, indent=1)
        out.write("\n")


if __name__ == "__main__":
    main()
