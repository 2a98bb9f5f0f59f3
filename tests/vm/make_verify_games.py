#!/usr/bin/env python3
"""Writes the hostile bytecode games that the load-time stack check must refuse,
each an object whose Create event (kzl_Object_obj_probe_Create_0) runs as the
first room starts:

- tests/fixtures/vm_verify_conv: two push.i 0x41414141, conv.s.v, popz.v, exit
  (the two integers would be released as a string pointer);
- tests/fixtures/vm_verify_shr: push.e 0x4141 twice, then shr with a right type
  .e and a left type .s (the integers would be read as a string pointer);
- tests/fixtures/vm_verify_count: string_length called with a count of 0 over two
  pushed integers (the built-in would read them as its string argument);
- tests/fixtures/vm_verify_catch_stack: inside a try block the code pops the value
  below the try's stack mark, pushes two raw doubles and throws (the catch would
  resume on the raw bits as the value);
- tests/fixtures/vm_verify_hook_value: @@try_hook@@ read as a global and called as
  a function value (its catch offset would be a run-time value the check never
  walked).

And the games the runner plays to its end:

- tests/fixtures/vm_callv_count: string_char_at read as a function value (an unset
  global of its name) and called with one argument: the count error, uncaught;
- tests/fixtures/vm_callv_caught: the same inside a try block whose catch shows
  the error and ends the game;
- tests/fixtures/vm_catch_loop: a throw whose catch throws again, for ever, with no
  branch instruction (SIGTERM must still end it);
- tests/fixtures/vm_join_forever: Array.prototype.join called on an object whose
  length is 3e9 with the separator "" (a built-in that walks for minutes: a second
  SIGTERM ends the process).

Run once; the JSON is checked in and reviewed.

    make_verify_games.py REPO
"""
import json
import struct
import sys

CREATE = "kzl_Object_obj_probe_Create_0"
PUSH_I = 0xC0020000   # push.i with its 32-bit operand
PUSH_E = 0xC00F0000   # push.e with its 16-bit immediate
CONV_S_V = 0x07560000
SHR_E_S = 0x146F0000  # shr: right type .e (bits 16-19), left type .s (bits 20-23)
POPZ_V = 0x9E050000
POPZ_I = 0x9E020000
EXIT = 0x9D000000
CALL_I = 0xD9020000   # call.i: the count in the immediate, the function id after it
PUSH_I16 = 0x84020000  # push.i with its 16-bit immediate
PUSH_D = 0xC0000000
PUSH_S = 0xC0060000
CONV_I_V = 0x07520000
CONV_D_V = 0x07500000
CALLV = 0x99050000    # call.v: the function value on top, "this" below it, then the arguments
DUP_V_DEEP = 0x86058000  # dup.v copying the value n below the top
PUSH_GLOBAL_V = 0xC005FFFB
PUSH_OBJECT_V = 0xC005FFF7  # push.v of a property of the object value popped first
POP_OBJECT_VV = 0x4555FFF7  # pop.v.v into a property: the object above the value


def try_hook(c, catch, final=-1):
    """The hook's arguments, the finally offset pushed first, and its result dropped."""
    c.value(final)
    c.value(catch)
    c.call("@@try_hook@@", 2)
    c.emit(POPZ_V)


def catch_stack():
    """7; try { popz (the 7), two raw doubles, throw 5 } catch at 80: popz, popz."""
    c = Code()
    c.value(7)
    try_hook(c, 80)
    c.emit(POPZ_V)
    c.double(1.0)
    c.double(2.0)
    c.value(5)
    c.call("@@throw@@", 1)
    assert c.at() == 80
    c.emit(POPZ_V, POPZ_V, EXIT)
    return game("VerifyCatchStack", c.words, c.calls)


def hook_value():
    """@@try_hook@@(40, -1) through a function value read from a global of its name."""
    c = Code()
    c.value(-1)
    c.value(40)
    c.value(0)  # this
    c.variable(PUSH_GLOBAL_V, "@@try_hook@@")
    c.emit(CALLV | 2, POPZ_V, EXIT)
    return game("VerifyHookValue", c.words, c.calls, [("@@try_hook@@", "global", 0, c.uses["@@try_hook@@"])])


def callv_count(caught):
    """string_char_at("abc") through a function value ("this" is the function itself);
    caught: inside a try block whose catch shows the error and "caught"."""
    strings = ["abc", "caught"]
    c = Code()
    if caught:
        try_hook(c, 0)
    c.emit(PUSH_S, 0, 0x07560000)  # push.s "abc", conv.s.v
    c.variable(PUSH_GLOBAL_V, "string_char_at")
    c.emit(DUP_V_DEEP)
    c.emit(CALLV | 1, POPZ_V)
    c.call("game_end", 0)
    c.emit(POPZ_V, EXIT)
    if caught:
        catch = c.at()
        c.words[8 // 4] = PUSH_I16 | catch  # the hook's catch offset
        c.call("show_debug_message", 1)
        c.emit(POPZ_V, PUSH_S, 1, 0x07560000)
        c.call("show_debug_message", 1)
        c.emit(POPZ_V)
        c.call("game_end", 0)
        c.emit(POPZ_V, EXIT)
    return game("CallvCount", c.words, c.calls, [("string_char_at", "global", 0, c.uses["string_char_at"])], strings)


def catch_loop():
    """try { throw 1 } catch at 44: popz, throw 1 again: no branch anywhere."""
    c = Code()
    try_hook(c, 44)
    c.value(1)
    c.call("@@throw@@", 1)
    assert c.at() == 44
    c.emit(POPZ_V)
    c.value(1)
    c.call("@@throw@@", 1)
    return game("CatchLoop", c.words, c.calls)


def join_forever():
    """o = {}; o.length = 3e9; [].join.call(o, ""): Array.prototype.join, reached
    through a new array, with "this" the object."""
    c = Code()
    c.emit(PUSH_S, 0, 0x07560000)  # the separator ""
    c.call("@@NewObject@@", 0)
    c.double(3e9)
    c.emit(CONV_D_V, DUP_V_DEEP | 1)  # the object again, above the length
    c.variable(POP_OBJECT_VV, "length")
    c.call("@@NewArray@@", 0)
    c.variable(PUSH_OBJECT_V, "join")
    c.emit(CALLV | 1, POPZ_V)
    c.call("game_end", 0)
    c.emit(POPZ_V, EXIT)
    variables = [(n, "instance", i, c.uses[n]) for i, n in enumerate(["length", "join"])]
    return game("JoinForever", c.words, c.calls, variables, [""], collector=True)


def game(name, words, functions=(), variables=(), strings=(), collector=False):
    """functions: (name, byte offset of the call); variables: (name, scope, id, byte
    offsets of the instructions that name it)."""
    data = {
        "header": {"version": 17, "projectName": name, "displayName": name, "majorVersion": 1,
                   "lastInstanceId": 100001, "roomOrder": [0]},
        "strings": list(strings),
        "code": [{"name": CREATE, "bytecode": ["0x%08X" % w for w in words]}],
        "functions": [{"name": f, "occurrences": [{"code": CREATE, "at": at} for at in ats]}
                      for f, ats in grouped(functions).items()],
        "objects": [{"name": "obj_probe", "events": [{"type": 0, "code": 0}]}],
        "rooms": [{"name": "rm_main", "instances": [{"x": 0, "y": 0, "object": 0, "id": 100001}]}],
    }
    if variables:
        data["variables"] = {"names": [dict({"name": n, "scope": scope},
                                            **({} if i is None else {"id": i}),
                                            occurrences=[{"code": CREATE, "at": at} for at in ats])
                                       for n, scope, i, ats in variables]}
    if collector:
        data["header"]["windowFlags"] = ["collector"]
    return data


def grouped(pairs):
    out = {}
    for name, at in pairs:
        out.setdefault(name, []).append(at)
    return out


class Code:
    """Words with the built-in calls and variable uses the packer links."""

    def __init__(self):
        self.words = []
        self.calls = []
        self.uses = {}

    def at(self):
        return 4 * len(self.words)

    def emit(self, *words):
        self.words.extend(w & 0xFFFFFFFF for w in words)

    def value(self, n):
        """push.i n, conv.i.v"""
        self.emit(PUSH_I16 | (n & 0xFFFF), CONV_I_V)

    def double(self, value):
        lo, hi = struct.unpack("<II", struct.pack("<d", value))
        self.emit(PUSH_D, lo, hi)

    def call(self, name, count):
        self.calls.append((name, self.at()))
        self.emit(CALL_I | count, 0)

    def variable(self, word, name):
        self.uses.setdefault(name, []).append(self.at())
        self.emit(word, 0xA0000000)


def write(path, data):
    with open(path, "w") as out:
        json.dump(data, out, indent=1)
        out.write("\n")


def main():
    repo = sys.argv[1] + "/tests/fixtures/"
    write(repo + "vm_verify_conv/game.json",
          game("VerifyConv", [PUSH_I, 0x41414141, PUSH_I, 0x41414141, CONV_S_V, POPZ_V, EXIT]))
    write(repo + "vm_verify_shr/game.json",
          game("VerifyShr", [PUSH_E | 0x4141, PUSH_E | 0x4141, SHR_E_S, POPZ_V, EXIT]))
    # The call sits at byte 16, after the two pushes.
    write(repo + "vm_verify_count/game.json",
          game("VerifyCount", [PUSH_I, 0x41414141, PUSH_I, 0x41414141, CALL_I | 0, 0, POPZ_V, POPZ_I, POPZ_I, EXIT],
               [("string_length", 16)]))
    write(repo + "vm_verify_catch_stack/game.json", catch_stack())
    write(repo + "vm_verify_hook_value/game.json", hook_value())
    write(repo + "vm_callv_count/game.json", callv_count(False))
    write(repo + "vm_callv_caught/game.json", callv_count(True))
    write(repo + "vm_catch_loop/game.json", catch_loop())
    write(repo + "vm_join_forever/game.json", join_forever())


if __name__ == "__main__":
    main()
