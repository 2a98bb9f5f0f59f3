#!/usr/bin/env python3
"""Writes the hostile bytecode games that the load-time stack check must refuse,
each an object whose Create event (kzl_Object_obj_probe_Create_0) runs as the
first room starts:

- tests/fixtures/vm_verify_conv: two push.i 0x41414141, conv.s.v, popz.v, exit
  (the two integers would be released as a string pointer);
- tests/fixtures/vm_verify_shr: push.e 0x4141 twice, then shr with a right type
  .e and a left type .s (the integers would be read as a string pointer);
- tests/fixtures/vm_verify_count: string_length called with a count of 0 over two
  pushed integers (the built-in would read them as its string argument).

Run once; the JSON is checked in and reviewed.

    make_verify_games.py REPO
"""
import json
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


def game(name, words, functions=()):
    return {
        "header": {"version": 17, "projectName": name, "displayName": name, "majorVersion": 1,
                   "lastInstanceId": 100001, "roomOrder": [0]},
        "strings": [],
        "code": [{"name": CREATE, "bytecode": ["0x%08X" % w for w in words]}],
        "functions": [{"name": f, "occurrences": [{"code": CREATE, "at": at}]} for f, at in functions],
        "objects": [{"name": "obj_probe", "events": [{"type": 0, "code": 0}]}],
        "rooms": [{"name": "rm_main", "instances": [{"x": 0, "y": 0, "object": 0, "id": 100001}]}],
    }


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


if __name__ == "__main__":
    main()
