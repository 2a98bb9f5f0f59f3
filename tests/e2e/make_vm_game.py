#!/usr/bin/env python3
"""Writes the bytecode games the runner plays in the end-to-end tests:
tests/fixtures/vm_game (constants, conversions, branches and script calls, then
game_end), tests/fixtures/vm_game_missing (a call to a script that does not
exist) and tests/fixtures/vm_game_recursion (a script that calls itself for ever). Their code is global initialisation code, which runs while the game is
prepared, so -headless runs it. Run once; the JSON is checked in and reviewed.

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


def game(name, codes, strings, scripts):
    functions = {}
    for code in codes:
        for function, at in code.calls:
            functions.setdefault(function, []).append({"code": code.name, "at": at})
    return {
        "header": {"version": 17, "projectName": name, "displayName": name, "majorVersion": 1,
                   "lastInstanceId": 100001, "roomOrder": [0]},
        "strings": strings,
        "code": [{"name": c.name, "bytecode": ["0x%08X" % w for w in c.words]} for c in codes],
        "functions": [{"name": f, "occurrences": o} for f, o in functions.items()],
        "scripts": [{"name": s, "code": i} for s, i in scripts],
        "rooms": [{"name": "rm_main"}],
        "globalInit": [0],
    }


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


if __name__ == "__main__":
    main()
