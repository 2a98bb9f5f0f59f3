#!/usr/bin/env python3
"""Writes the bytecode games the runner plays in the end-to-end tests:
tests/fixtures/vm_game (constants, conversions, branches and script calls, then
game_end), tests/fixtures/vm_game_missing (a call to a script that does not
exist), tests/fixtures/vm_game_recursion (a script that calls itself for ever) and
tests/fixtures/vm_game_variables (globals summing 1..100 in a loop, then a with over
the four instances of the first room), tests/fixtures/vm_game_uncaught and
vm_game_uncaught_collector (a script error nothing catches in the first of two
Create events) and tests/fixtures/vm_game_debug (scripts the debugger tests break in, with their lines in tests/vm/debug_game_lines.txt and in
the debug-information file game.qzdebug). Their code is global initialisation code,
which runs while the game is prepared, and room creation code, which runs before
the first Room Start, so -headless runs it. Run once; the JSON is checked in and
reviewed.

    make_vm_game.py REPO
"""
import json
import struct
import sys


class Code:
    def __init__(self, name):
        self.name = name
        self.words = []
        self.calls = []  # (function name, byte offset of the call)
        self.uses = []   # (variable name, byte offset of the instruction)

    def at(self):
        return 4 * len(self.words)

    def emit(self, *words):
        self.words.extend(w & 0xFFFFFFFF for w in words)

    def push_string(self, index):
        self.emit(0xC0060000, index)
        self.emit(0x07560000)  # conv.s.v

    def push_double(self, value):
        lo, hi = struct.unpack("<II", struct.pack("<d", value))
        self.emit(0xC0000000, lo, hi)

    def call(self, name, count):
        self.calls.append((name, self.at()))
        self.emit(0xD9020000 | count, 0)

    def call_raw(self, callable_id, count):
        self.emit(0xD9020000 | count, callable_id)

    def show(self):
        self.call("show_debug_message", 1)
        self.emit(0x9E050000)  # popz.v

    def branch(self, opcode, words_ahead):
        self.emit(opcode << 24 | (words_ahead & 0x7FFFFF))

    def variable(self, word, name):
        """An instruction whose operand is a reference to a variable, the target
        in the word and no index; the tool threads the chain, the runner puts the id."""
        self.uses.append((name, self.at()))
        self.emit(word, 0xA0000000)


# Instruction words of the variable game (first type in bits 16-19, second in 20-23).
PUSH_GLOBAL_V = 0xC005FFFB   # push.v global.
PUSH_SELF_V = 0xC005FFFF     # push.v self.
PUSH_G = 0xC2050000          # push.g
POP_GLOBAL_VD = 0x4505FFFB   # pop.v.d global.: the double was pushed first
POP_GLOBAL_VV = 0x4555FFFB   # pop.v.v global.
ADD_VV = 0x0C550000
ADD_VD = 0x0C500000          # variable + double: a variable
SET_LE_VD = 0x15500200       # variable <= double
CONV_D_V = 0x07500000
PUSHENV = 0xBA
POPENV = 0xBB


def main_event(strings):
    def text(t):
        strings.append(t)
        return len(strings) - 1

    c = Code("kzl_GlobalInit_main")
    c.push_string(text("constants"))
    c.show()
    c.push_double(2.5)
    c.emit(0x07500000)  # conv.d.v
    c.show()
    c.emit(0x8402FFFF, 0x07520000)  # push.i -1, conv.i.v (the fast form)
    c.show()
    lo, hi = struct.unpack("<II", struct.pack("<q", 3000000000))
    c.emit(0xC0030000, lo, hi, 0x07530000)  # push.l, conv.l.v: an int64 value
    c.show()
    c.emit(0xC00F0007, 0x07520000)  # push.e 7, conv.i.v
    c.show()
    c.push_string(text("conversions"))
    c.show()
    c.push_double(2.9)
    c.emit(0x07200000, 0x07520000)  # conv.d.i, conv.i.v: 2
    c.show()
    c.push_double(3e9)
    c.emit(0x07200000, 0x07520000)  # conv.d.i: -2147483648
    c.show()
    c.push_double(3e9)
    c.emit(0x07300000, 0x07530000)  # conv.d.l: 3000000000
    c.show()
    c.push_double(1234567)
    c.emit(0x07600000, 0x07560000)  # conv.d.s: "1.23457e+06"
    c.show()
    c.emit(0xC0040000, 1, 0x07640000, 0x07560000)  # push.b 1, conv.b.s: "true"
    c.show()
    c.emit(0x84020005, 0x11020000, 0x07520000)  # push.i 5, neg.i: -5
    c.show()
    c.emit(0xC0040000, 0, 0x12040000, 0x07540000)  # push.b 0, not.b, conv.b.v: a bool
    c.show()
    c.push_double(4)
    c.emit(0x86000000, 0x07500000)  # dup.d 0, conv.d.v
    c.show()
    c.emit(0x07500000)
    c.show()
    c.push_string(text("branches"))
    c.show()
    c.emit(0x84020000)  # push.i 0
    skip = c.at()
    c.branch(0xB8, 0)  # bf over the next message
    c.push_string(text("bf did not jump"))
    c.show()
    c.words[skip // 4] |= (c.at() - skip) // 4
    c.emit(0x84020000)
    taken = c.at()
    c.branch(0xB7, 0)  # bt not taken: the message below is shown
    c.push_string(text("bt fell through"))
    c.show()
    c.words[taken // 4] |= (c.at() - taken) // 4
    c.push_string(text("scripts"))
    c.show()
    c.call("scr_answer", 0)
    c.show()
    c.call("scr_exit", 0)
    c.show()
    c.call("scr_undefined", 0)
    c.show()
    c.push_double(8)
    c.emit(0x07500000)
    c.push_double(3)  # the script index goes first
    c.emit(0x07500000)
    c.call_raw(499999, 2)
    c.show()
    c.push_string(text("end"))
    c.show()
    c.call("game_end", 0)
    c.emit(0x9E050000)
    return c


def script(name, *words):
    c = Code(name)
    c.emit(*words)
    return c


def answer():
    c = Code("kzl_Script_scr_answer")
    c.push_double(42)
    c.emit(0x07500000, 0x9C050000)  # conv.d.v, ret.v
    return c


def three(strings):
    strings.append("script three")
    c = Code("kzl_Script_scr_three")
    c.push_string(len(strings) - 1)
    c.emit(0x9C050000)
    return c


def sum_loop(strings):
    """total = 0; i = 1; while (i <= 100) { total = total + i; i = i + 1 }; show total."""
    c = Code("kzl_GlobalInit_sum")
    strings.append("variables")
    c.push_string(len(strings) - 1)
    c.show()
    c.push_double(0)
    c.variable(POP_GLOBAL_VD, "total")
    c.push_double(1)
    c.variable(POP_GLOBAL_VD, "i")
    loop = c.at()
    c.variable(PUSH_GLOBAL_V, "i")
    c.push_double(100)
    c.emit(SET_LE_VD)
    leave = c.at()
    c.branch(0xB8, 0)  # bf out of the loop
    c.variable(PUSH_GLOBAL_V, "total")
    c.variable(PUSH_GLOBAL_V, "i")
    c.emit(ADD_VV)
    c.variable(POP_GLOBAL_VV, "total")
    c.variable(PUSH_GLOBAL_V, "i")
    c.push_double(1)
    c.emit(ADD_VD)
    c.variable(POP_GLOBAL_VV, "i")
    c.branch(0xB6, (loop - c.at()) // 4)
    c.words[leave // 4] |= (c.at() - leave) // 4
    c.variable(PUSH_G, "total")
    c.show()
    return c


def with_instances(strings):
    """with (obj_thing) show the instance's id, then end the game."""
    c = Code("kzl_RoomCC_rm_main_Create")
    strings.append("with")
    c.push_string(len(strings) - 1)
    c.show()
    c.emit(0x84020000)  # push.i 0: the object
    enter = c.at()
    c.branch(PUSHENV, 0)
    body = c.at()
    c.variable(PUSH_SELF_V, "id")
    c.show()
    c.words[enter // 4] |= (c.at() - enter) // 4
    c.branch(POPENV, (body - c.at()) // 4)
    strings.append("end")
    c.push_string(len(strings) - 1)
    c.show()
    c.call("game_end", 0)
    c.emit(0x9E050000)
    return c


def game(name, codes, strings, scripts, variables=None, objects=None, rooms=None):
    functions = {}
    for code in codes:
        for function, at in code.calls:
            functions.setdefault(function, []).append({"code": code.name, "at": at})
    uses = {}
    for code in codes:
        for variable, at in getattr(code, "uses", []):
            uses.setdefault(variable, []).append({"code": code.name, "at": at})
    extra = {}
    if variables:
        extra["variables"] = {"names": [dict(v, occurrences=uses.get(v["name"], [])) for v in variables]}
    if objects:
        extra["objects"] = objects
    return dict({
        "header": {"version": 17, "projectName": name, "displayName": name, "majorVersion": 1,
                   "lastInstanceId": 100001, "roomOrder": [0]},
        "strings": strings,
        "code": [{"name": c.name, "bytecode": ["0x%08X" % w for w in c.words]} for c in codes],
        "functions": [{"name": f, "occurrences": o} for f, o in functions.items()],
        "scripts": [{"name": s, "code": i} for s, i in scripts],
        "rooms": rooms or [{"name": "rm_main"}],
        "globalInit": [0],
    }, **extra)


def debug_scripts():
    """scr_loop: a counter kept on the stack from 0 while it is at most 2, one step a
    line; it answers 3. scr_self: called with no argument it calls itself with one,
    which calls itself with two, which answers 7: a run started at it stands three
    levels deep at its last line. Answers the codes, the loop's source text and line
    table, and the marks the debugger tests break at."""
    loop = Code("kzl_Script_scr_loop")
    starts = [loop.at()]
    loop.push_double(0)
    starts.append(loop.at())
    top = loop.at()
    loop.emit(0x86000000)  # dup.d 0
    loop.push_double(2)
    loop.emit(0x15000200)  # cmp.d.d <=
    leave = loop.at()
    loop.branch(0xB8, 0)
    starts.append(loop.at())
    loop.push_double(1)
    loop.emit(0x0C000000)  # add.d.d
    loop.branch(0xB6, (top - loop.at()) // 4)
    loop.words[leave // 4] |= (loop.at() - leave) // 4
    starts.append(loop.at())
    loop.emit(0x07500000, 0x9C050000)  # conv.d.v, ret.v
    loop_source = "n = 0;\nwhile (n <= 2)\nn = n + 1;\nreturn n;\n"

    again = Code("kzl_Script_scr_self")
    ends = []
    for count in (1, 2):
        again.variable(PUSH_SELF_V, "argument_count")
        again.push_double(count - 1)
        again.emit(SET_LE_VD)
        skip = again.at()
        again.branch(0xB8, 0)
        for _ in range(count):
            again.push_double(count)
            again.emit(0x07500000)
        again.call("scr_self", count)
        again.emit(0x9E050000)  # popz.v
        ends.append(again.at())
        again.branch(0xB6, 0)
        again.words[skip // 4] |= (again.at() - skip) // 4
    last = again.at()
    for at in ends:
        again.words[at // 4] |= (last - at) // 4
    again.push_double(7)
    again.emit(0x07500000, 0x9C050000)  # conv.d.v, ret.v

    def positions(source):
        at, out = 0, []
        for line in source.split("\n")[:-1]:
            out.append(at)
            at += len(line) + 1
        return out
    lines = {loop.name: (loop_source, list(zip(starts, positions(loop_source))))}
    return [loop, again], lines, {"loop_body": starts[2], "loop_top": starts[1], "loop_end": starts[3],
                                  "self_last": last}


def debug_file(codes, lines):
    """The debug-information file: a chunk holding the texts and line tables, then
    the lists by code index "SCPT" (the offset of each source text's offset) and
    "DBGI" (the offset of each {n, n words} table); 0 for a code without."""
    out = bytearray(b"FORM\0\0\0\0")

    def chunk(tag, body):
        out.extend(tag + struct.pack("<I", len(body)) + body)

    base = len(out) + 8
    data = bytearray()
    sources, tables = [], []
    for code in codes:
        if code.name not in lines:
            sources.append(0)
            tables.append(0)
            continue
        source, table = lines[code.name]
        text_at = base + len(data)
        data += source.encode() + b"\0"
        data += b"\0" * (-len(data) % 4)
        sources.append(base + len(data))
        data += struct.pack("<I", text_at)
        tables.append(base + len(data))
        words = [w for pair in table for w in pair]
        data += struct.pack(f"<I{len(words)}I", len(words), *words)
    chunk(b"DAFL", bytes(data))
    chunk(b"SCPT", struct.pack(f"<{len(codes) + 1}I", len(codes), *sources))
    chunk(b"DBGI", struct.pack(f"<{len(codes) + 1}I", len(codes), *tables))
    out[4:8] = struct.pack("<I", len(out) - 8)
    return bytes(out)


def uncaught_game(name, collector):
    """oFirst's Create raises a script error nothing catches; oSecond's Create comes
    after it. Without the collector flag the error is a callv of the number 2 (a
    TypeError); with it a popz of an unset value (a ReferenceError)."""
    strings = []

    def text(t):
        strings.append(t)
        return len(strings) - 1

    first = Code("kzl_Object_oFirst_Create_0")
    first.push_string(text("first"))
    first.show()
    if collector:
        first.emit(0xC005FFF2, 0xA0000000)  # push.v of target -14: an unset value
        first.emit(0x9E050000)  # popz.v
    else:
        first.emit(0x84020000, 0x07520000)  # push.i 0, conv.i.v: "this"
        first.push_double(2)
        first.emit(0x07500000, 0x99050000, 0x9E050000)  # conv.d.v, callv 0, popz.v
    first.push_string(text("after the error"))
    first.show()
    second = Code("kzl_Object_oSecond_Create_0")
    second.push_string(text("second"))
    second.show()
    objects = [{"name": "oFirst", "events": [{"type": 0, "code": 0}]},
               {"name": "oSecond", "events": [{"type": 0, "code": 1}]}]
    instances = [{"x": 0, "y": 0, "object": 0, "id": 100001}, {"x": 0, "y": 0, "object": 1, "id": 100002}]
    data = game(name, [first, second], strings, [], objects=objects,
                rooms=[{"name": "rm_main", "instances": instances}])
    data["header"]["lastInstanceId"] = 100002
    if collector:
        data["header"]["windowFlags"] = ["collector"]
    del data["globalInit"]
    return data


def write(path, data):
    with open(path, "w") as out:
        json.dump(data, out, indent=1)
        out.write("\n")


def main():
    repo = sys.argv[1]
    strings = []
    main_code = main_event(strings)
    codes = [main_code, answer(), script("kzl_Script_scr_exit", 0x9D020000),
             script("kzl_Script_scr_undefined", 0x9C0F0000), three(strings)]
    scripts = [("scr_answer", 1), ("scr_exit", 2), ("scr_undefined", 3), ("scr_three", 4)]
    write(repo + "/tests/fixtures/vm_game/game.json", game("VMGame", codes, strings, scripts))

    missing = Code("kzl_GlobalInit_main")
    missing.call_raw(100099, 0)
    missing.emit(0x9E050000)
    write(repo + "/tests/fixtures/vm_game_missing/game.json", game("VMGameMissing", [missing], [], []))

    # A script that calls itself for ever: the stack-overflow exit.
    start = Code("kzl_GlobalInit_main")
    start.call("scr_again", 0)
    start.emit(0x9E050000)
    again = Code("kzl_Script_scr_again")
    again.call("scr_again", 0)
    again.emit(0x9C050000)
    write(repo + "/tests/fixtures/vm_game_recursion/game.json",
          game("VMGameRecursion", [start, again], [], [("scr_again", 1)]))

    strings = []
    codes = [sum_loop(strings), with_instances(strings)]
    variables = [{"name": "total", "scope": "global", "id": 0}, {"name": "i", "scope": "global", "id": 1},
                 {"name": "id", "scope": "lookup"}]
    instances = [{"x": 16 * n, "y": 32, "object": 0, "id": 100000 + n} for n in range(1, 5)]
    data = game("VMGameVariables", codes, strings, [], variables, [{"name": "obj_thing"}],
                [{"name": "rm_main", "code": 1, "instances": instances}])
    data["header"]["lastInstanceId"] = 100004
    write(repo + "/tests/fixtures/vm_game_variables/game.json", data)

    write(repo + "/tests/fixtures/vm_game_uncaught/game.json", uncaught_game("VMGameUncaught", False))
    write(repo + "/tests/fixtures/vm_game_uncaught_collector/game.json",
          uncaught_game("VMGameUncaughtCollector", True))

    # The debugger's game: a loop and a script that calls itself; its lines and
    # marks go to a text file the debugger tests read.
    start = Code("kzl_GlobalInit_main")
    start.emit(0x84020000, 0x9E020000)  # push.i 0, popz.i
    codes, lines, marks = debug_scripts()
    variables = [{"name": "argument_count", "scope": "lookup"}]
    write(repo + "/tests/fixtures/vm_game_debug/game.json",
          game("VMGameDebug", [start] + codes, [], [("scr_loop", 1), ("scr_self", 2)], variables))
    with open(repo + "/tests/fixtures/vm_game_debug/game.qzdebug", "wb") as out:
        out.write(debug_file([start] + codes, lines))
    with open(repo + "/tests/vm/debug_game_lines.txt", "w") as out:
        out.write("# Written by tests/e2e/make_vm_game.py: marks (name offset), then per code its\n")
        out.write("# name, the source text's lines and the line table's {offset, position} pairs.\n")
        for name, value in marks.items():
            out.write(f"mark {name} {value}\n")
        for name, (source, table) in lines.items():
            out.write(f"code {name} {len(table)}\n")
            for offset, position in table:
                out.write(f"line {offset} {position}\n")
            out.write(f"source {source.encode('unicode_escape').decode()}\n")


if __name__ == "__main__":
    main()
