#!/usr/bin/env python3
"""Writes tests/fixtures/net_rely_steady: a bytecode game for two runners sending
reliable datagrams to each other. Its global init reads RELY_PORT (its own port),
RELY_PEER (the other runner's) and RELY_RATE (datagrams a frame) from the
environment, makes a datagram socket on its port and switches it to reliable
datagrams. Its one instance, each step while fewer than SEND_STEPS steps have
passed, sends RELY_RATE datagrams of 4 bytes (a counter, as buffer_u32) to
127.0.0.1:RELY_PEER; its networking event prints the counter of each datagram
delivered; the game ends after END_STEPS steps. Run once; the files are checked
in and reviewed.

    make_rely_steady.py REPO
"""
import json
import os
import sys

sys.path.insert(0, os.path.join(sys.argv[1] if len(sys.argv) > 1 else ".", "tests", "fixtures"))
import bytecode  # noqa: E402

SEND_STEPS = 60 * 40
END_STEPS = SEND_STEPS + 60 * 10
MOST_A_FRAME = 20

PUSH_SELF_V = 0xC005FFFF     # push.v self.
PUSH_GLOBAL_V = 0xC005FFFB   # push.v global.
POP_GLOBAL_VD = 0x4505FFFB   # pop.v.d global.
POP_GLOBAL_VV = 0x4555FFFB   # pop.v.v global.
ADD_VD = 0x0C500000          # variable + double
SET_GE_VD = 0x15500500       # variable >= double
CONV_DV = 0x07500000         # conv.d.v
POPZ_V = 0x9E050000

GLOBALS = ["port", "peer", "rate", "sock", "buf", "seq", "steps"]


class Code(bytecode.Code):
    def __init__(self, name, strings):
        super().__init__(name)
        self.strings = strings

    def text(self, value):
        if value not in self.strings:
            self.strings.append(value)
        self.emit(0xC0060000, self.strings.index(value), 0x07560000)  # push.s, conv.s.v

    def number(self, value):
        self.double(value)
        self.emit(CONV_DV)

    def glob(self, name):
        self.variable(PUSH_GLOBAL_V, name)

    def call(self, name, count):
        self.call_pushed(name, count)

    def discard(self):
        self.emit(POPZ_V)

    def increment(self, name):
        self.glob(name)
        self.double(1)
        self.emit(ADD_VD)
        self.variable(POP_GLOBAL_VV, name)

    def when_at_least(self, name, value, body):
        """if (global.name >= value) { body }"""
        self.glob(name)
        self.double(value)
        self.emit(SET_GE_VD)
        skip = self.at()
        self.emit(0xB8000000)  # bf past the body
        body()
        self.words[skip // 4] |= (self.at() - skip) // 4


def init_code(strings):
    c = Code("kzl_GlobalInit_rely", strings)
    for env, name in (("RELY_PORT", "port"), ("RELY_PEER", "peer"), ("RELY_RATE", "rate")):
        c.text(env)
        c.call("environment_get_variable", 1)
        c.call("real", 1)
        c.variable(POP_GLOBAL_VV, name)
    # global.sock = network_create_socket_ext(1, global.port): the last argument first.
    c.glob("port")
    c.number(1)
    c.call("network_create_socket_ext", 2)
    c.variable(POP_GLOBAL_VV, "sock")
    # network_set_config(2, global.sock): reliable datagrams on.
    c.glob("sock")
    c.number(2)
    c.call("network_set_config", 2)
    c.discard()
    # global.buf = buffer_create(4, buffer_fixed, 1)
    c.number(1)
    c.number(0)
    c.number(4)
    c.call("buffer_create", 3)
    c.variable(POP_GLOBAL_VV, "buf")
    for name in ("seq", "steps"):
        c.double(0)
        c.variable(POP_GLOBAL_VD, name)
    return c


def step_code(strings):
    c = Code("kzl_Object_oRely_Step_0", strings)

    def send():
        # buffer_poke(global.buf, 0, buffer_u32, global.seq)
        c.glob("seq")
        c.number(5)
        c.number(0)
        c.glob("buf")
        c.call("buffer_poke", 4)
        c.discard()
        # network_send_udp(global.sock, "127.0.0.1", global.peer, global.buf, 4)
        c.number(4)
        c.glob("buf")
        c.glob("peer")
        c.text("127.0.0.1")
        c.glob("sock")
        c.call("network_send_udp", 5)
        c.discard()
        c.increment("seq")

    for i in range(MOST_A_FRAME):
        c.when_at_least("rate", i + 1, send)
    c.increment("steps")

    def stop_sending():
        c.double(0)
        c.variable(POP_GLOBAL_VD, "rate")

    def end():
        c.call("game_end", 0)
        c.discard()

    c.when_at_least("steps", SEND_STEPS, stop_sending)
    c.when_at_least("steps", END_STEPS, end)
    return c


def network_code(strings):
    """show_debug_message(buffer_peek(async_load[? "buffer"], 0, buffer_u32))"""
    c = Code("kzl_Object_oRely_Other_68", strings)
    c.number(5)
    c.number(0)
    c.text("buffer")
    c.variable(PUSH_SELF_V, "async_load")
    c.call("ds_map_find_value", 2)
    c.call("buffer_peek", 3)
    c.call("show_debug_message", 1)
    c.discard()
    return c


def game(codes, strings):
    functions = {}
    uses = {}
    for code in codes:
        for function, at in code.calls:
            functions.setdefault(function, []).append({"code": code.name, "at": at})
        for variable, at in code.uses:
            uses.setdefault(variable, []).append({"code": code.name, "at": at})
    variables = [{"name": name, "scope": "global", "id": i} for i, name in enumerate(GLOBALS)]
    variables.append({"name": "async_load", "scope": "lookup"})
    return {
        "header": {"version": 17, "projectName": "NetRelySteady", "displayName": "NetRelySteady",
                   "majorVersion": 2, "lastInstanceId": 100010, "windowWidth": 64, "windowHeight": 64,
                   "frameRate": 60, "roomOrder": [0]},
        "strings": strings,
        "code": [{"name": c.name, "bytecode": ["0x%08X" % w for w in c.words]} for c in codes],
        "variables": {"names": [dict(v, occurrences=uses.get(v["name"], [])) for v in variables]},
        "functions": [{"name": f, "occurrences": o} for f, o in functions.items()],
        "objects": [
            {"name": "oRely", "sprite": -1, "visible": False, "events": [
                {"type": 3, "subtype": 0, "code": 1},
                {"type": 7, "subtype": 68, "code": 2},
            ]},
        ],
        "rooms": [{"name": "rm_rely", "width": 64, "height": 64, "speed": 60, "version": 2,
                   "instances": [{"x": 0, "y": 0, "object": 0, "id": 100001}],
                   "layers": [{"name": "Instances", "id": 1, "kind": "instances", "depth": 0,
                               "instances": [100001]}]}],
        "globalInit": [0],
    }


def main():
    folder = os.path.join(sys.argv[1], "tests", "fixtures", "net_rely_steady")
    os.makedirs(folder, exist_ok=True)
    strings = []
    codes = [init_code(strings), step_code(strings), network_code(strings)]
    with open(os.path.join(folder, "game.json"), "w") as out:
        json.dump(game(codes, strings), out, indent=1)
        out.write("\n")


if __name__ == "__main__":
    main()
