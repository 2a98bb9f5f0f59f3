#!/usr/bin/env python3
"""Writes tests/fixtures/window_surface: a bytecode game whose one object, every Draw
event, counts the frame (global.frame, 1 in the first), makes its surface again when
it does not exist (64 x 32: cleared green, its left half red), turns the alpha test
off (so the plain programs draw), then draws the surface unscaled with draw_surface at
(16, 16) and with draw_surface_ext tinted (red halved) at (16, 56), its sprite (32 x
32: blue, its top half yellow) with draw_sprite at (96, 16) and tinted the same way at
(96, 56), and a 16 x 16 rectangle at (136, 56) in the colour whose red is the frame's
number, so that a screenshot tells the frame it shows. Frame 1 turns vsync on
(display_reset(0, true): under Xvfb each frame then waits for the GPU to finish before
the clock's blank). The room runs at 15 frames a second; the game ends after frame 20.
Run once; the files are checked in and reviewed.

    make_window_surface.py REPO
"""
import json
import os
import sys

sys.path.insert(0, os.path.join(sys.argv[1] if len(sys.argv) > 1 else ".", "tests", "fixtures"))
import bytecode  # noqa: E402
from pngfile import png  # noqa: E402

PUSH_GLOBAL_V = 0xC005FFFB   # push.v global.
POP_GLOBAL_VD = 0x4505FFFB   # pop.v.d global.
POP_GLOBAL_VV = 0x4555FFFB   # pop.v.v global.
ADD_VD = 0x0C500000          # variable + double
SET_LT_VD = 0x15500100       # variable < double
SET_GT_VD = 0x15500600       # variable > double
CONV_D_V = 0x07500000
POPZ_V = 0x9E050000

LAST_FRAME = 20
TINT = 0xFFFF80  # blue-green-red: red halved


class Code(bytecode.Code):
    def call(self, name, *arguments):
        """name(arguments...): numbers, or a global's name; the result stays pushed."""
        for argument in reversed(arguments):  # the last argument first
            if isinstance(argument, str):
                self.variable(PUSH_GLOBAL_V, argument)
            else:
                self.double(argument)
                self.emit(CONV_D_V)
        self.call_pushed(name, len(arguments))

    def statement(self, name, *arguments):
        self.call(name, *arguments)
        self.emit(POPZ_V)

    def when(self, test, body):
        """if (test) { body }: test leaves a bool pushed."""
        test()
        skip = self.at()
        self.emit(0xB8000000)  # bf past the body
        body()
        self.words[skip // 4] |= (self.at() - skip) // 4


def init_code():
    c = Code("kzl_GlobalInit_window_surface")
    c.double(0)
    c.variable(POP_GLOBAL_VD, "frame")
    c.double(-1)
    c.variable(POP_GLOBAL_VD, "surf")
    return c


def draw_code():
    c = Code("kzl_Object_oProbe_Draw_0")
    c.variable(PUSH_GLOBAL_V, "frame")
    c.double(1)
    c.emit(ADD_VD)
    c.variable(POP_GLOBAL_VV, "frame")

    def missing():
        c.call("surface_exists", "surf")
        c.double(0.5)
        c.emit(SET_LT_VD)

    def make():
        c.call("surface_create", 64, 32)
        c.variable(POP_GLOBAL_VV, "surf")
        c.statement("surface_set_target", "surf")
        c.statement("draw_clear", 0x00C000)
        c.statement("draw_set_colour", 0x0000FF)
        c.statement("draw_rectangle", 0, 0, 31, 31, 0)
        c.statement("surface_reset_target")

    c.when(missing, make)

    def first():
        c.variable(PUSH_GLOBAL_V, "frame")
        c.double(1.5)
        c.emit(SET_LT_VD)

    c.when(first, lambda: c.statement("display_reset", 0, 1))
    c.statement("draw_set_alpha_test", 0)
    c.statement("draw_surface", "surf", 16, 16)
    c.statement("draw_sprite", 0, 0, 96, 16)
    c.statement("draw_surface_ext", "surf", 16, 56, 1, 1, 0, TINT, 1)
    c.statement("draw_sprite_ext", 0, 0, 96, 56, 1, 1, 0, TINT, 1)
    c.call("draw_set_colour", "frame")
    c.emit(POPZ_V)
    c.statement("draw_rectangle", 136, 56, 151, 71, 0)
    c.statement("draw_set_colour", 0xFFFFFF)

    def last():
        c.variable(PUSH_GLOBAL_V, "frame")
        c.double(LAST_FRAME - 0.5)
        c.emit(SET_GT_VD)

    c.when(last, lambda: c.statement("game_end"))
    return c


def block(x, y):
    return (255, 255, 0, 255) if y < 16 else (0, 0, 255, 255)


def game(codes):
    functions = {}
    uses = {}
    for code in codes:
        for function, at in code.calls:
            functions.setdefault(function, []).append({"code": code.name, "at": at})
        for variable, at in code.uses:
            uses.setdefault(variable, []).append({"code": code.name, "at": at})
    variables = [{"name": "frame", "scope": "global", "id": 0}, {"name": "surf", "scope": "global", "id": 1}]
    return {
        "header": {"version": 17, "projectName": "WindowSurface", "displayName": "Window Surface",
                   "majorVersion": 2, "lastInstanceId": 100001, "windowWidth": 160, "windowHeight": 96,
                   "frameRate": 15, "roomOrder": [0]},
        "texturePageSize": 64,
        "code": [{"name": c.name, "bytecode": ["0x%08X" % w for w in c.words]} for c in codes],
        "variables": {"names": [dict(v, occurrences=uses.get(v["name"], [])) for v in variables]},
        "functions": [{"name": f, "occurrences": o} for f, o in functions.items()],
        "sprites": [{"name": "spr_block", "frames": ["block.png"]}],
        "objects": [{"name": "oProbe", "events": [{"type": 8, "subtype": 0, "code": 1}]}],
        "rooms": [{"name": "rm_window", "width": 160, "height": 96, "speed": 15, "colour": "0x00404040",
                   "showColour": True, "instances": [{"x": 0, "y": 0, "object": 0, "id": 100001}]}],
        "globalInit": [0],
    }


def main():
    folder = os.path.join(sys.argv[1], "tests", "fixtures", "window_surface")
    os.makedirs(folder, exist_ok=True)
    codes = [init_code(), draw_code()]
    png(os.path.join(folder, "block.png"), 32, 32, block)
    with open(os.path.join(folder, "game.json"), "w") as out:
        json.dump(game(codes), out, indent=1)
        out.write("\n")


if __name__ == "__main__":
    main()
