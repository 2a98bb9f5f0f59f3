#!/usr/bin/env python3
"""Writes tests/fixtures/world_creators and world_creators_old: bytecode games whose
first instance's Create event calls every built-in that makes an instance, or turns
one into another object, inside a try block, once for each of two objects:

- obj_pre: its Pre-Create throws "pre"; its Create's first instruction is
  instance_destroy(), so a Create that runs after the throw leaves no instance;
- obj_create: its Create throws "create".

Each row prints "row <creator> <object>", then "caught" and what its catch took,
then the number of instances of the object. obj_plain has an 8 x 8 sprite and no
events: the change rows change one, position_change finds two.
Before the next row every instance of the three objects is destroyed.
Then the three changers (instance_change, action_change_object, position_change)
change an obj_doomed into obj_plain: its Destroy throws "destroy" and its Clean Up's
first instruction is instance_destroy(), so a Clean Up that runs after the throw
leaves no obj_plain. The creators:
instance_create, instance_create_depth, instance_create_layer by name and by id,
instance_copy (in a with-block over an instance of the object, made first),
instance_change and action_change_object (in a with-block over an obj_plain),
position_change (over two obj_plain under the point), action_create_object,
action_create_object_motion and action_create_object_random. The second-format game
(world_creators) has no instance_create, the first-format one (world_creators_old)
no layers, so each leaves those rows out. Then every built-in that destroys
instances meets a Destroy that throws "destroy" to the destroying code's catch:
obj_dying (8 x 8 sprite) has that Destroy and a Clean Up of
show_debug_message("cleanup"), two of them stand at (8, 8) and each row prints
"caught", what the catch took and the number left, then "tidy" before the rest are
destroyed. The walks stop at the first throw, so one is left, and no Clean Up runs
once the Destroy threw (one started then runs its first instruction and leaks what
it pushed, which the sanitizer build reports). The routes: instance_destroy of the
object and of the first instance's id, instance_destroy() and action_kill_object()
in a with-block over the object inside the try, position_destroy and
action_kill_position at (10, 10), instance_destroy(obj_doomed, false) over two
obj_doomed (its Clean Up alone runs, and destroys the instance with its throwing
Destroy), and in the second format layer_destroy_instances of the room layer
"Doomed" and layer_destroy of a layer made for the row. The room's instances
get their creation events at room start, which runs no creating code, so no catch
can stand outside them: no row here.

Run once; the JSON and the sprite are checked in and reviewed.

    make_creators_game.py REPO
"""
import json
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
from pngfile import png  # noqa: E402

OBJ_DRIVER, OBJ_PRE, OBJ_CREATE, OBJ_PLAIN, OBJ_DOOMED, OBJ_DYING = 0, 1, 2, 3, 4, 5
OBJECTS = {OBJ_PRE: "obj_pre", OBJ_CREATE: "obj_create"}

PUSH_I16 = 0x84020000
CONV_I_V = 0x07520000
CONV_D_V = 0x07500000
CONV_S_V = 0x07560000
PUSH_S = 0xC0060000
PUSH_D = 0xC0000000
CALL_I = 0xD9020000
POPZ_V = 0x9E050000
EXIT = 0x9D000000
B, PUSHENV, POPENV = 0xB6, 0xBA, 0xBB


class Code:
    def __init__(self, name, strings):
        self.name = name
        self.strings = strings
        self.words = []
        self.calls = []

    def at(self):
        return 4 * len(self.words)

    def emit(self, *words):
        self.words.extend(w & 0xFFFFFFFF for w in words)

    def int(self, n):
        self.emit(PUSH_I16 | (n & 0xFFFF), CONV_I_V)

    def double(self, value):
        lo, hi = struct.unpack("<II", struct.pack("<d", value))
        self.emit(PUSH_D, lo, hi, CONV_D_V)

    def text(self, text):
        if text not in self.strings:
            self.strings.append(text)
        self.emit(PUSH_S, self.strings.index(text), CONV_S_V)

    def call(self, name, count):
        self.calls.append((name, self.at()))
        self.emit(CALL_I | count, 0)

    def drop(self, name, count):
        """Calls name and drops its result."""
        self.call(name, count)
        self.emit(POPZ_V)

    def forward(self, opcode):
        at = self.at()
        self.emit(opcode << 24)
        return at

    def land(self, branch):
        self.words[branch // 4] |= ((self.at() - branch) // 4) & 0x7FFFFF

    def show(self, text):
        self.text(text)
        self.drop("show_debug_message", 1)

    def catching(self, body, shown):
        """try { body } catch (e) { show_debug_message("caught"); show_debug_message(e) }, or
        an empty catch when not shown.
        The hook's catch offset is patched once the catch's place is known."""
        self.int(-1)
        hook = self.at()
        self.int(0)
        self.drop("@@try_hook@@", 2)
        body()
        self.drop("@@try_unhook@@", 0)
        past = self.forward(B)
        catch = self.at()
        self.words[hook // 4] = PUSH_I16 | catch
        self.drop("@@try_unhook@@", 0)
        self.drop("@@finish_catch@@", 0)
        if shown:
            self.show("caught")
            self.drop("show_debug_message", 1)
        else:
            self.emit(POPZ_V)
        self.land(past)

    def within(self, target, body):
        """with (target) { body }"""
        self.emit(PUSH_I16 | target)
        enter = self.forward(PUSHENV)
        start = self.at()
        body()
        self.land(enter)
        self.emit(POPENV << 24 | (((start - self.at()) // 4) & 0x7FFFFF))


def create_depth(c, obj):
    c.int(obj)
    c.int(0)
    c.int(8)
    c.int(8)
    c.drop("instance_create_depth", 4)


def rows():
    """(creator, setup(code, obj) or None, the creator's call(code, obj), with-target or None)"""
    def at_point(name):
        depth = name == "instance_create_depth"

        def call(c, obj):
            c.int(obj)
            if depth:
                c.int(0)
            c.int(8)
            c.int(8)
            c.drop(name, 4 if depth else 3)
        return call

    def layer(by_name):
        def call(c, obj):
            c.int(obj)
            c.text("Instances")
            if not by_name:
                c.call("layer_get_id", 1)
            c.int(8)
            c.int(8)
            c.drop("instance_create_layer", 4)
        return call

    def copy(c, obj):
        c.int(1)
        c.drop("instance_copy", 1)

    def made_first(c, obj):
        c.catching(lambda: create_depth(c, obj), False)

    def plain(count):
        def setup(c, obj):
            for _ in range(count):
                create_depth(c, OBJ_PLAIN)
        return setup

    def change(name):
        def call(c, obj):
            c.int(1)
            c.int(obj)
            c.drop(name, 2)
        return call

    def position_change(c, obj):
        c.int(1)
        c.int(obj)
        c.int(10)
        c.int(10)
        c.drop("position_change", 4)

    def action(name, extra):
        def call(c, obj):
            for value in reversed(extra):
                c.int(value)
            c.int(8)
            c.int(8)
            if name == "action_create_object_random":
                for _ in range(3):
                    c.int(-1)
            c.int(obj)
            c.drop(name, 3 + len(extra) + (3 if name == "action_create_object_random" else 0))
        return call

    return [
        ("instance_create", None, at_point("instance_create"), None),
        ("instance_create_depth", None, at_point("instance_create_depth"), None),
        ("instance_create_layer_name", None, layer(True), None),
        ("instance_create_layer_id", None, layer(False), None),
        ("instance_copy", made_first, copy, "obj"),
        ("instance_change", plain(1), change("instance_change"), OBJ_PLAIN),
        ("action_change_object", plain(1), change("action_change_object"), OBJ_PLAIN),
        ("position_change", plain(2), position_change, None),
        ("action_create_object", None, action("action_create_object", []), None),
        ("action_create_object_motion", None, action("action_create_object_motion", [2, 90]), None),
        ("action_create_object_random", None, action("action_create_object_random", []), None),
    ]


def driver(strings, layers):
    c = Code("kzl_Object_obj_driver_Create_0", strings)
    for creator, setup, call, target in rows():
        if creator == "instance_create" if layers else creator.startswith("instance_create_layer"):
            continue
        for obj, name in OBJECTS.items():
            c.show("row %s %s" % (creator, name))
            if setup:
                setup(c, obj)
            tried = lambda: c.catching(lambda: call(c, obj), True)  # noqa: E731
            if target is None:
                tried()
            else:
                c.within(obj if target == "obj" else target, tried)
            c.int(obj)
            c.call("instance_number", 1)
            c.drop("show_debug_message", 1)
            for gone in (OBJ_PRE, OBJ_CREATE, OBJ_PLAIN):
                c.int(gone)
                c.drop("instance_destroy", 1)
    for creator, setup, call, target in rows():
        if creator not in CHANGERS:
            continue
        c.show("row %s obj_doomed" % creator)
        for _ in range(2 if creator == "position_change" else 1):
            create_depth(c, OBJ_DOOMED)
        tried = lambda: c.catching(lambda: call(c, OBJ_PLAIN), True)  # noqa: E731
        if target is None:
            tried()
        else:
            c.within(OBJ_DOOMED, tried)
        c.int(OBJ_PLAIN)
        c.call("instance_number", 1)
        c.drop("show_debug_message", 1)
        c.int(OBJ_PLAIN)
        c.drop("instance_destroy", 1)
        c.catching(lambda: drop_doomed(c), False)
    for route, setup, made_on, destroy, counted in destroy_rows(layers):
        c.show("row %s %s" % (route, "obj_doomed" if counted == OBJ_DOOMED else "obj_dying"))
        if setup:
            setup(c)
        for _ in range(2):
            made_on(c)
        c.catching(lambda: destroy(c), True)
        c.int(counted)
        c.call("instance_number", 1)
        c.drop("show_debug_message", 1)
        c.show("tidy")
        c.int(0)
        c.int(OBJ_DYING)
        c.drop("instance_destroy", 2)
        for _ in range(2):
            c.catching(lambda: drop_doomed(c), False)
        if route == "layer_destroy":
            c.text("Gone")
            c.drop("layer_destroy", 1)
    c.show("rows end")
    c.drop("game_end", 0)
    c.emit(EXIT)
    return c


def drop_doomed(c):
    """instance_destroy(obj_doomed, false): its Clean Up destroys it again, and that Destroy throws."""
    c.int(0)
    c.int(OBJ_DOOMED)
    c.drop("instance_destroy", 2)


CHANGERS = ("instance_change", "action_change_object", "position_change")


def destroy_rows(layers):
    """(route, setup(code) or None, make one instance(code), the destroying call(code), the object counted)"""
    def on_depth(obj):
        return lambda c: create_depth(c, obj)

    def on_layer(name):
        def make(c):
            c.int(OBJ_DYING)
            c.text(name)
            c.int(8)
            c.int(8)
            c.drop("instance_create_layer", 4)
        return make

    def by_id(c):
        c.int(0)
        c.int(OBJ_DYING)
        c.call("instance_find", 2)
        c.drop("instance_destroy", 1)

    def in_with(name):
        return lambda c: c.within(OBJ_DYING, lambda: c.drop(name, 0))

    def at_point(name):
        def call(c):
            c.int(10)
            c.int(10)
            c.drop(name, 2)
        return call

    def no_events(c):
        c.int(0)
        c.int(OBJ_DOOMED)
        c.drop("instance_destroy", 2)

    def layer_call(name, layer):
        def call(c):
            c.text(layer)
            c.drop(name, 1)
        return call

    def made_layer(c):
        c.text("Gone")
        c.int(10)
        c.drop("layer_create", 2)

    def object_destroy(c):
        c.int(OBJ_DYING)
        c.drop("instance_destroy", 1)

    dying = on_depth(OBJ_DYING)
    rows = [
        ("instance_destroy_object", None, dying, object_destroy, OBJ_DYING),
        ("instance_destroy_id", None, dying, by_id, OBJ_DYING),
        ("instance_destroy_self", None, dying, in_with("instance_destroy"), OBJ_DYING),
        ("action_kill_object", None, dying, in_with("action_kill_object"), OBJ_DYING),
        ("position_destroy", None, dying, at_point("position_destroy"), OBJ_DYING),
        ("action_kill_position", None, dying, at_point("action_kill_position"), OBJ_DYING),
        ("instance_destroy_no_events", None, on_depth(OBJ_DOOMED), no_events, OBJ_DOOMED),
    ]
    if layers:
        rows += [
            ("layer_destroy_instances", None, on_layer("Doomed"), layer_call("layer_destroy_instances", "Doomed"),
             OBJ_DYING),
            ("layer_destroy", made_layer, on_layer("Gone"), layer_call("layer_destroy", "Gone"), OBJ_DYING),
        ]
    return rows


def thrower(name, text, strings):
    c = Code(name, strings)
    c.text(text)
    c.drop("@@throw@@", 1)
    c.emit(EXIT)
    return c


def destroyer(name, strings):
    c = Code(name, strings)
    c.drop("instance_destroy", 0)
    c.emit(EXIT)
    return c


def shower(name, text, strings):
    c = Code(name, strings)
    c.show(text)
    c.emit(EXIT)
    return c


def write(repo, name, layers):
    out = os.path.join(repo, "tests", "fixtures", name)
    os.makedirs(out, exist_ok=True)
    png(os.path.join(out, "block.png"), 8, 8, lambda x, y: (200, 80, 40, 255))
    strings = []
    codes = [driver(strings, layers), thrower("kzl_Object_obj_pre_PreCreate_0", "pre", strings),
             destroyer("kzl_Object_obj_pre_Create_0", strings), thrower("kzl_Object_obj_create_Create_0", "create", strings),
             thrower("kzl_Object_obj_doomed_Destroy_0", "destroy", strings),
             destroyer("kzl_Object_obj_doomed_CleanUp_0", strings), shower("kzl_Object_obj_dying_CleanUp_0", "cleanup", strings)]
    functions = {}
    for code in codes:
        for name, at in code.calls:
            functions.setdefault(name, []).append({"code": code.name, "at": at})
    data = {
        "header": {"version": 17, "projectName": "Creators", "displayName": "Creators", "majorVersion": 2 if layers else 1,
                   "lastInstanceId": 100001, "windowWidth": 64, "windowHeight": 64, "roomOrder": [0]},
        "strings": strings,
        "texturePageSize": 64,
        "sprites": [{"name": "spr_block", "frames": ["block.png"], "masks": True, "collision": "precise"}],
        "code": [{"name": code.name, "bytecode": ["0x%08X" % w for w in code.words]} for code in codes],
        "functions": [{"name": name, "occurrences": places} for name, places in functions.items()],
        "objects": [
            {"name": "obj_driver", "events": [{"type": 0, "code": 0}]},
            {"name": "obj_pre", "events": [{"type": 14, "code": 1}, {"type": 0, "code": 2}]},
            {"name": "obj_create", "events": [{"type": 0, "code": 3}]},
            {"name": "obj_plain", "sprite": 0},
            {"name": "obj_doomed", "sprite": 0, "events": [{"type": 1, "code": 4}, {"type": 12, "code": 5}]},
            {"name": "obj_dying", "sprite": 0, "events": [{"type": 1, "code": 4}, {"type": 12, "code": 6}]},
        ],
        "rooms": [{"name": "rm_creators", "width": 64, "height": 64,
                   "instances": [{"x": 0, "y": 0, "object": OBJ_DRIVER, "id": 100001}]}],
    }
    if layers:
        data["rooms"][0]["layers"] = [{"name": "Instances", "id": 1, "kind": "instances", "depth": 0,
                                       "instances": [100001]},
                                      {"name": "Doomed", "id": 2, "kind": "instances", "depth": 10, "instances": []}]
    with open(os.path.join(out, "game.json"), "w") as f:
        json.dump(data, f, indent=1)
        f.write("\n")


def main():
    write(sys.argv[1], "world_creators", True)
    write(sys.argv[1], "world_creators_old", False)


if __name__ == "__main__":
    main()
