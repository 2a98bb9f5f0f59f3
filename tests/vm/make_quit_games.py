#!/usr/bin/env python3
"""Writes the bytecode games the quit test (quit_test.py) plays. In each, the first
room holds obj_driver, whose Step event, from the 30th on (the window is up by
then), shows "step" and starts a nested run that
shows "looping" and then loops for ever, and whose Game End event shows "game end".
After the nested run the Step uses what that run should have left:

- vm_quit_script: "result: " + script_execute(scr_work) (scr_work loops, then
  answers "work");
- vm_quit_user: event_user(0) (obj_driver's User Event 0 loops, then sets
  global.res), then "result: " + global.res;
- vm_quit_create: instance_create_depth(0, 0, 0, obj_worker) (its Create loops,
  then sets global.res), then "result: " + global.res;
- vm_quit_destroy: instance_destroy of an obj_worker made first (its Destroy
  loops, then sets global.res), then "result: " + global.res.

vm_quit_walk (a second-format game): the Step makes three obj_worker and destroys
them with instance_destroy(obj_worker) (vm_quit_walk_layer: makes them on a new
layer "walk" and destroys them with layer_destroy_instances("walk");
vm_quit_walk_layer_destroy: with layer_destroy("walk")); each one's Destroy shows "looping" and
loops for ever (then sets global.res), and its Clean Up appends "clean up ID" to
cleanup.txt (file_text_open_append). A quit in the first Destroy must end the
walk there: that worker and the other two stay alive, and the game's end runs the
Clean Up of all three.

And vm_quit_room, whose first instance's Create loops (a long load) and whose
second instance's Create sets what its Game End shows; vm_quit_cleanup (see
cleanup_game), whose looping Create is cut before it sets what its Clean Up reads;
and vm_quit_save, whose Game End events save: obj_driver's Step, from the 30th
on, shows "looping" and loops for ever; its Game End writes 20,000 lines of LINE to lines.txt with
file_text_open_write, file_text_write_string and file_text_writeln, then
file_text_close; obj_saver's Game End fills a 20,000-slot buffer with buffer_write
(buffer_u32, the slot's number) and saves it to numbers.bin with buffer_save; each
shows what it saved.

Run once; the JSON is checked in and reviewed.

    make_quit_games.py REPO
"""
import json
import os
import struct
import sys

KINDS = ("script", "user", "create", "destroy")
LINE = "a line of the game's end save"
COUNT = 20000

PUSH_I16 = 0x84020000
CONV_I_V = 0x07520000
CONV_D_V = 0x07500000
PUSH_S = 0xC0060000
CONV_S_V = 0x07560000
PUSH_D = 0xC0000000
CALL_I = 0xD9020000
POPZ_V = 0x9E050000
RET_V = 0x9C050000
EXIT = 0x9D000000
ADD_VV = 0x0C550000
ADD_VD = 0x0C500000
SET_LE_VD = 0x15500200       # variable <= double
PUSH_SELF_V = 0xC005FFFF
PUSH_GLOBAL_V = 0xC005FFFB
POP_GLOBAL_VV = 0x4555FFFB
POP_SELF_VV = 0x4555FFFF
POP_GLOBAL_VD = 0x4505FFFB
B, BF = 0xB6, 0xB8


class Code:
    def __init__(self, name, strings):
        self.name = name
        self.strings = strings
        self.words = []
        self.calls = []
        self.uses = []

    def at(self):
        return 4 * len(self.words)

    def emit(self, *words):
        self.words.extend(w & 0xFFFFFFFF for w in words)

    def int(self, n):
        self.emit(PUSH_I16 | (n & 0xFFFF), CONV_I_V)

    def double(self, value):
        lo, hi = struct.unpack("<II", struct.pack("<d", value))
        self.emit(PUSH_D, lo, hi)

    def text(self, text):
        if text not in self.strings:
            self.strings.append(text)
        self.emit(PUSH_S, self.strings.index(text), CONV_S_V)

    def call(self, name, count):
        self.calls.append((name, self.at()))
        self.emit(CALL_I | count, 0)

    def drop(self, name, count):
        self.call(name, count)
        self.emit(POPZ_V)

    def variable(self, word, name):
        self.uses.append((name, self.at()))
        self.emit(word, 0xA0000000)

    def show(self, text):
        self.text(text)
        self.drop("show_debug_message", 1)

    def forever(self):
        """while (true) {}: a branch to itself, which pumps the messages."""
        self.emit(B << 24)

    def counted(self, counter, body):
        """counter = 0; while (counter <= COUNT - 1) { body; counter += 1 }"""
        self.double(0)
        self.variable(POP_GLOBAL_VD, counter)
        top = self.at()
        self.variable(PUSH_GLOBAL_V, counter)
        self.double(COUNT - 1)
        self.emit(SET_LE_VD)
        leave = self.at()
        self.emit(BF << 24)
        body()
        self.variable(PUSH_GLOBAL_V, counter)
        self.double(1)
        self.emit(ADD_VD)
        self.variable(POP_GLOBAL_VV, counter)
        self.emit(B << 24 | (((top - self.at()) // 4) & 0x7FFFFF))
        self.words[leave // 4] |= ((self.at() - leave) // 4) & 0x7FFFFF


def gated(strings):
    """obj_driver's Create (frames = 0) and the start of its Step, which ends the
    step before the 30th: the window is up by then, for a window manager to close."""
    create = Code("kzl_Object_obj_driver_Create_0", strings)
    create.double(0)
    create.variable(POP_GLOBAL_VD, "frames")
    create.emit(EXIT)
    step = Code("kzl_Object_obj_driver_Step_0", strings)
    step.variable(PUSH_GLOBAL_V, "frames")
    step.double(1)
    step.emit(ADD_VD)
    step.variable(POP_GLOBAL_VV, "frames")
    step.variable(PUSH_GLOBAL_V, "frames")
    step.double(29)
    step.emit(SET_LE_VD)
    later = step.at()
    step.emit(BF << 24)
    step.emit(EXIT)
    step.words[later // 4] |= (step.at() - later) // 4
    return create, step


def looping_then_result(name, strings, returns):
    """Shows "looping", loops; after the loop answers "work" or sets global.res."""
    c = Code(name, strings)
    c.show("looping")
    c.forever()
    c.text("work" if returns else "done")
    if returns:
        c.emit(RET_V)
    else:
        c.variable(POP_GLOBAL_VV, "res")
        c.emit(EXIT)
    return c


def show_result(c, value):
    """show_debug_message("result: " + value())"""
    c.text("result: ")
    value()
    c.emit(ADD_VV)
    c.drop("show_debug_message", 1)


def nested_game(kind):
    strings = []
    create, step = gated(strings)
    codes = [step, create]
    scripts = []
    driver_events = [{"type": 3, "subtype": 0, "code": 0}, {"type": 0, "code": 1}]
    worker_events = []
    read_res = lambda: step.variable(PUSH_GLOBAL_V, "res")  # noqa: E731
    step.show("step")
    if kind == "script":
        codes.append(looping_then_result("kzl_Script_scr_work", strings, True))
        scripts.append({"name": "scr_work", "code": 2})

        def execute():
            step.int(0)
            step.call("script_execute", 1)
        show_result(step, execute)
    elif kind == "user":
        codes.append(looping_then_result("kzl_Object_obj_driver_Other_10", strings, False))
        driver_events.append({"type": 7, "subtype": 10, "code": 2})
        step.int(0)
        step.drop("event_user", 1)
        show_result(step, read_res)
    elif kind == "create":
        codes.append(looping_then_result("kzl_Object_obj_worker_Create_0", strings, False))
        worker_events.append({"type": 0, "code": 2})
        for value in (1, 0, 0, 0):  # obj_worker, depth, y, x
            step.int(value)
        step.drop("instance_create_depth", 4)
        show_result(step, read_res)
    elif kind == "destroy":
        codes.append(looping_then_result("kzl_Object_obj_worker_Destroy_0", strings, False))
        worker_events.append({"type": 1, "code": 2})
        for value in (1, 0, 0, 0):  # obj_worker, depth, y, x
            step.int(value)
        step.drop("instance_create_depth", 4)
        step.int(1)
        step.drop("instance_destroy", 1)
        show_result(step, read_res)
    step.emit(EXIT)
    game_end = Code("kzl_Object_obj_driver_Other_3", strings)
    game_end.show("game end")
    game_end.emit(EXIT)
    codes.append(game_end)
    driver_events.append({"type": 7, "subtype": 3, "code": len(codes) - 1})
    objects = [{"name": "obj_driver", "events": driver_events}, {"name": "obj_worker", "events": worker_events}]
    variables = [{"name": "res", "scope": "global", "id": 0}, {"name": "frames", "scope": "global", "id": 1}]
    return game("QuitNested_" + kind, codes, strings, scripts, objects, variables, [0])


WALKS = ("walk", "walk_layer", "walk_layer_destroy")


def walk_game(kind):
    strings = []
    create, step = gated(strings)
    step.show("step")
    if kind == "walk":
        for _ in range(3):
            for value in (1, 0, 0, 0):  # obj_worker, depth, y, x
                step.int(value)
            step.drop("instance_create_depth", 4)
        step.int(1)
        step.drop("instance_destroy", 1)
    else:
        step.text("walk")
        step.int(50)
        step.drop("layer_create", 2)
        for _ in range(3):
            step.int(1)  # obj_worker
            step.text("walk")
            step.int(0)
            step.int(0)
            step.drop("instance_create_layer", 4)
        step.text("walk")
        step.drop("layer_destroy_instances" if kind == "walk_layer" else "layer_destroy", 1)
    show_result(step, lambda: step.variable(PUSH_GLOBAL_V, "res"))
    step.emit(EXIT)
    destroy = looping_then_result("kzl_Object_obj_worker_Destroy_0", strings, False)
    clean_up = Code("kzl_Object_obj_worker_CleanUp_0", strings)
    append_clean_up_line(clean_up)
    clean_up.emit(EXIT)
    game_end = Code("kzl_Object_obj_driver_Other_3", strings)
    game_end.show("game end")
    game_end.emit(EXIT)
    objects = [{"name": "obj_driver", "events": [{"type": 3, "subtype": 0, "code": 0}, {"type": 0, "code": 1},
                                                 {"type": 7, "subtype": 3, "code": 4}]},
               {"name": "obj_worker", "events": [{"type": 1, "code": 2}, {"type": 12, "code": 3}]}]
    variables = [{"name": "res", "scope": "global", "id": 0}, {"name": "frames", "scope": "global", "id": 1},
                 {"name": "file", "scope": "global", "id": 2}, {"name": "id", "scope": "lookup"}]
    data = game("QuitWalk", [step, create, destroy, clean_up, game_end], strings, [], objects, variables, [0])
    data["header"]["majorVersion"] = 2
    return data


def room_game():
    """vm_quit_room: the room holds obj_loader, then obj_keeper. obj_loader's Create
    shows "looping" and loops for ever (a long load); obj_keeper's Create sets
    global.kept, which its Game End shows: "game end kept"."""
    strings = []
    loader = Code("kzl_Object_obj_loader_Create_0", strings)
    loader.show("looping")
    loader.forever()
    loader.emit(EXIT)
    keeper = Code("kzl_Object_obj_keeper_Create_0", strings)
    keeper.text("kept")
    keeper.variable(POP_GLOBAL_VV, "kept")
    keeper.emit(EXIT)
    game_end = Code("kzl_Object_obj_keeper_Other_3", strings)
    game_end.text("game end ")
    game_end.variable(PUSH_GLOBAL_V, "kept")
    game_end.emit(ADD_VV)
    game_end.drop("show_debug_message", 1)
    game_end.emit(EXIT)
    objects = [{"name": "obj_loader", "events": [{"type": 0, "code": 0}]},
               {"name": "obj_keeper", "events": [{"type": 0, "code": 1}, {"type": 7, "subtype": 3, "code": 2}]}]
    variables = [{"name": "kept", "scope": "global", "id": 0}]
    return game("QuitRoom", [loader, keeper, game_end], strings, [], objects, variables, [0, 1])


def append_clean_up_line(c):
    """Appends "clean up ID" (the instance's id) as a line to cleanup.txt."""
    c.text("cleanup.txt")
    c.call("file_text_open_append", 1)
    c.variable(POP_GLOBAL_VV, "file")
    c.text("clean up ")
    c.variable(PUSH_SELF_V, "id")
    c.call("string", 1)
    c.emit(ADD_VV)
    c.variable(PUSH_GLOBAL_V, "file")
    c.drop("file_text_write_string", 2)
    c.variable(PUSH_GLOBAL_V, "file")
    c.drop("file_text_writeln", 1)
    c.variable(PUSH_GLOBAL_V, "file")
    c.drop("file_text_close", 1)


def clean_up_code(name, strings):
    """Clean Up: ds_list_destroy(list), then appends "clean up ID" to cleanup.txt."""
    c = Code(name, strings)
    c.variable(PUSH_SELF_V, "list")
    c.drop("ds_list_destroy", 1)
    append_clean_up_line(c)
    c.emit(EXIT)
    return c


def cleanup_game(nested):
    """vm_quit_cleanup (a second-format game): the room holds obj_loader (100001),
    then obj_keeper (100002). obj_loader's Create shows "looping", loops for ever (a
    long load), then sets list = ds_list_create(); obj_keeper's Create sets it at
    once. Each one's Clean Up destroys its list and appends "clean up ID" to
    cleanup.txt; obj_keeper's Game End shows "game end"; obj_loader's Room End and
    Game End show list. vm_quit_cleanup_nested:
    the room holds obj_keeper (100001) and obj_driver (100002), whose Step, from the
    30th on, makes an obj_loader (100003) with instance_create_depth."""
    strings = []
    loader = Code("kzl_Object_obj_loader_Create_0", strings)
    loader.show("looping")
    loader.forever()
    loader.call("ds_list_create", 0)
    loader.variable(POP_SELF_VV, "list")
    loader.emit(EXIT)
    keeper = Code("kzl_Object_obj_keeper_Create_0", strings)
    keeper.call("ds_list_create", 0)
    keeper.variable(POP_SELF_VV, "list")
    keeper.emit(EXIT)
    game_end = Code("kzl_Object_obj_keeper_Other_3", strings)
    game_end.show("game end")
    game_end.emit(EXIT)
    codes = [loader, keeper, game_end, clean_up_code("kzl_Object_obj_loader_CleanUp_0", strings),
             clean_up_code("kzl_Object_obj_keeper_CleanUp_0", strings)]
    objects = [{"name": "obj_loader", "events": [{"type": 0, "code": 0}, {"type": 12, "code": 3}]},
               {"name": "obj_keeper", "events": [{"type": 0, "code": 1}, {"type": 7, "subtype": 3, "code": 2},
                                                 {"type": 12, "code": 4}]}]
    # obj_loader's Room End and Game End read list too: the game's end runs neither
    # for the cut loader.
    for event in ("Other_5", "Other_3"):
        reader = Code("kzl_Object_obj_loader_" + event, strings)
        reader.variable(PUSH_SELF_V, "list")
        reader.drop("show_debug_message", 1)
        reader.emit(EXIT)
        objects[0]["events"].append({"type": 7, "subtype": int(event[-1]), "code": len(codes)})
        codes.append(reader)
    placed = [0, 1]
    if nested:
        create, step = gated(strings)
        for value in (0, 0, 0, 0):  # obj_loader, depth, y, x
            step.int(value)
        step.drop("instance_create_depth", 4)
        step.emit(EXIT)
        objects.append({"name": "obj_driver", "events": [{"type": 0, "code": len(codes)},
                                                         {"type": 3, "subtype": 0, "code": len(codes) + 1}]})
        codes += [create, step]
        placed = [1, 2]
    variables = [{"name": "file", "scope": "global", "id": 0}, {"name": "frames", "scope": "global", "id": 1},
                 {"name": "list", "scope": "instance", "id": 0}, {"name": "id", "scope": "lookup"}]
    data = game("QuitCleanUp", codes, strings, [], objects, variables, placed)
    data["header"]["majorVersion"] = 2
    return data


def save_game():
    strings = []
    create, step = gated(strings)
    step.show("looping")
    step.forever()
    step.emit(EXIT)

    lines = Code("kzl_Object_obj_driver_Other_3", strings)
    lines.text("lines.txt")
    lines.call("file_text_open_write", 1)
    lines.variable(POP_GLOBAL_VV, "file")

    def line():
        lines.text(LINE)
        lines.variable(PUSH_GLOBAL_V, "file")
        lines.drop("file_text_write_string", 2)
        lines.variable(PUSH_GLOBAL_V, "file")
        lines.drop("file_text_writeln", 1)
    lines.counted("i", line)
    lines.variable(PUSH_GLOBAL_V, "file")
    lines.drop("file_text_close", 1)
    lines.show("saved lines.txt")
    lines.emit(EXIT)

    numbers = Code("kzl_Object_obj_saver_Other_3", strings)
    for value in (1, 0):  # alignment, buffer_fixed
        numbers.int(value)
    numbers.double(4 * COUNT)
    numbers.emit(CONV_D_V)
    numbers.call("buffer_create", 3)
    numbers.variable(POP_GLOBAL_VV, "buf")

    def number():
        numbers.variable(PUSH_GLOBAL_V, "j")
        numbers.int(5)  # buffer_u32
        numbers.variable(PUSH_GLOBAL_V, "buf")
        numbers.drop("buffer_write", 3)
    numbers.counted("j", number)
    numbers.text("numbers.bin")
    numbers.variable(PUSH_GLOBAL_V, "buf")
    numbers.drop("buffer_save", 2)
    numbers.show("saved numbers.bin")
    numbers.emit(EXIT)

    objects = [{"name": "obj_driver", "events": [{"type": 0, "code": 0}, {"type": 3, "subtype": 0, "code": 1},
                                                 {"type": 7, "subtype": 3, "code": 2}]},
               {"name": "obj_saver", "events": [{"type": 7, "subtype": 3, "code": 3}]}]
    variables = [{"name": n, "scope": "global", "id": i} for i, n in enumerate(["file", "i", "buf", "j", "frames"])]
    return game("QuitSave", [create, step, lines, numbers], strings, [], objects, variables, [0, 1])


def game(name, codes, strings, scripts, objects, variables, placed):
    functions = {}
    uses = {}
    for code in codes:
        for function, at in code.calls:
            functions.setdefault(function, []).append({"code": code.name, "at": at})
        for variable, at in code.uses:
            uses.setdefault(variable, []).append({"code": code.name, "at": at})
    instances = [{"x": 0, "y": 0, "object": obj, "id": 100001 + n} for n, obj in enumerate(placed)]
    return {
        "header": {"version": 17, "projectName": name, "displayName": name, "majorVersion": 1,
                   "lastInstanceId": 100000 + len(placed), "roomOrder": [0]},
        "strings": strings,
        "code": [{"name": c.name, "bytecode": ["0x%08X" % w for w in c.words]} for c in codes],
        "functions": [{"name": f, "occurrences": o} for f, o in functions.items()],
        "variables": {"names": [dict(v, occurrences=uses.get(v["name"], [])) for v in variables]},
        "scripts": scripts,
        "objects": objects,
        "rooms": [{"name": "rm_main", "instances": instances}],
    }


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as out:
        json.dump(data, out, indent=1)
        out.write("\n")


def main():
    fixtures = os.path.join(sys.argv[1], "tests", "fixtures")
    for kind in KINDS:
        write(os.path.join(fixtures, "vm_quit_" + kind, "game.json"), nested_game(kind))
    write(os.path.join(fixtures, "vm_quit_save", "game.json"), save_game())
    write(os.path.join(fixtures, "vm_quit_room", "game.json"), room_game())
    write(os.path.join(fixtures, "vm_quit_cleanup", "game.json"), cleanup_game(False))
    write(os.path.join(fixtures, "vm_quit_cleanup_nested", "game.json"), cleanup_game(True))
    for kind in WALKS:
        write(os.path.join(fixtures, "vm_quit_" + kind, "game.json"), walk_game(kind))


if __name__ == "__main__":
    main()
