#!/usr/bin/env python3
"""A remote debugger that steers the runner over its debug link: pause and resume,
breakpoints (with condition blocks) in the debugger's fixture game, watches, a step
over, the break state and the call stack, all checked with struct.

Arguments: port, the code addresses where scr_loop and scr_self start (a code
block's id above, the offset inside the block below), the lines file, and the
surfaces as the runner holds them: "slots,application surface,id,id...".
Prints "ready" once its first breakpoints are set (the test then runs scr_loop),
"self" when scr_self may run, and every failed check; exit 0 when all hold."""
import os
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import debug_wire  # noqa: E402
from debug_wire import GREETING, LOGIN, MAGIC, check, failures, read, request  # noqa: E402


def say(line):
    print(line, flush=True)


def ask(s, command, body=b""):
    s.sendall(request(command, body))
    magic, size, answered = struct.unpack("<III", read(s, 12))
    check("reply magic", magic, MAGIC)
    check("reply command", answered, command)
    return Reader(read(s, size - 12))


def text(t):
    raw = t.encode() + b"\0"
    return struct.pack("<I", len(raw)) + raw


class Reader(debug_wire.Reader):
    def value(self):
        kind = self.take("I")
        k = kind & 0x0FFFFFFF
        if k in (0, 13):
            return (k, self.take("d"))
        if k == 1:
            return (k, self.text())
        if k in (2, 3, 6, 10):
            return (k, self.take("Q"))
        if k == 7:
            return (k, self.take("i"))
        return (k, None)

    def end(self, what):
        check(what + ": bytes left", len(self.data) - self.at, 0)


# Compiled expression blocks: name, code, variable groups, function groups,
# string table, ".ds" patches.
def block(words, variables=(), functions=(), strings=(), patches=(), name="w"):
    code = struct.pack(f"<{len(words)}I", *words)
    out = text(name) + struct.pack("<I", len(code)) + code
    out += struct.pack("<I", len(variables))
    for vname, kind, offset in variables:
        out += text(vname) + struct.pack("<III", 1, kind, offset)
    out += struct.pack("<I", len(functions))
    for fname, offset in functions:
        out += text(fname) + struct.pack("<II", 1, offset)
    out += struct.pack("<I", len(strings)) + b"".join(text(t) for t in strings)
    out += struct.pack("<I", len(patches)) + b"".join(struct.pack("<I", p) for p in patches)
    return out


def double(value):
    lo, hi = struct.unpack("<II", struct.pack("<d", value))
    return [0xC0000000, lo, hi, 0x07500000]  # push.d, conv.d.v


DIV_ZERO = [0x84020001, 0x84020000, 0x09220000, 0x07520000]  # 1 / 0 in int32
ABS = double(-4) + [0xD9020001, 0xFFFFFFFF]  # abs(-4), the call's function patched
WATCH_N = [0xC005FFFB, 0xA0000000]  # push.v global.n, the reference patched
WATCH_TEXT = [0xDEADBEEF, 0, 0x07560000]  # becomes push.ds 0, then conv.s.v
UNABLE = (1, "Unable to evaluate")
# throw 5, nothing to catch it: the watch answers the error, the game goes on.
THROW = [0x84020005, 0x07520000, 0xD9020001, 0xFFFFFFFF]  # push.i 5, conv.i.v, call @@throw@@


def breakpoints(s, items):
    body = struct.pack("<I", len(items))
    for address, enabled, condition in items:
        body += struct.pack("<QII", address, enabled, len(condition)) + condition
    s.sendall(request(9, body))


def watches(s, items):
    body = struct.pack("<I", len(items))
    for i, b in enumerate(items):
        body += struct.pack("<I", 100 + i) + b
    r = ask(s, 10, body)
    check("watch count", r.take("I"), len(items))
    out = []
    for i in range(len(items)):
        check("watch id", r.take("I"), 100 + i)
        out.append(r.value())
    r.end("watches")
    return out


def game_wide(r, what, paused=True):
    check(what + " globals", r.take("I"), 0)
    if paused:
        r.text()  # console output
    counts = r.take("IIIIII")
    check(what + " room instances", r.take("I"), 0)
    return counts


def state(s, flags):
    """The state reply: (paused, reader positioned at the state block)."""
    r = ask(s, 11, struct.pack("<i", flags))
    paused = r.take("I")
    if paused:
        r.take("I")  # memory in use
        check("state zero word", r.take("Q"), 0)
    return paused, r


def wait_paused(s):
    deadline = time.time() + 20
    while time.time() < deadline:
        paused, r = state(s, 0)
        if paused:
            return r
        game_wide(r, "running state", False)
        r.end("running state")
        time.sleep(0.01)
    failures.append("the game never paused")
    raise SystemExit(finish())


def short_break_state(r, code, offset, what):
    """Flags 0 while paused in bytecode: every block in its short form."""
    check(what + " code address", r.take("Q"), code & ~0xFFFFFFFF)
    check(what + " offset", r.take("I"), (code & 0xFFFFFFFF) + offset)
    r.take("II")  # self and other ids
    check(what + " locals", r.take("I"), 0)
    check(what + " self instance", r.take("I"), 0)
    check(what + " call stack", r.take("I"), 0xFFFFFFFF)
    game_wide(r, what)
    check(what + " render state", r.take("I"), 0)
    check(what + " surfaces", r.take("I"), 0)
    check(what + " pending error", r.text(), "")
    r.end(what)


def finish():
    for failure in failures:
        say(failure)
    return 1 if failures else 0


def main():
    port, loop, again, lines = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    marks = {}
    for line in open(lines):
        parts = line.split()
        if parts and parts[0] == "mark":
            marks[parts[1]] = int(parts[2])
    body, top, end, last = marks["loop_body"], marks["loop_top"], marks["loop_end"], marks["self_last"]

    s = socket.create_connection(("127.0.0.1", port), timeout=20)
    check("greeting", read(s, len(GREETING)), GREETING)
    s.sendall(LOGIN)
    read(s, 12)

    # Paused by command 3 with no bytecode running: the all-ones address, then the
    # game-wide rows; the render-state block announces 38 words.
    s.sendall(request(3))
    paused, r = state(s, 2)
    check("paused by command 3", paused, 1)
    check("no bytecode run", r.take("Q"), 0xFFFFFFFFFFFFFFFF)
    game_wide(r, "command 3 state")
    check("render words", r.take("I"), 38)
    r.take("38I")
    check("command 3 surfaces", r.take("I"), 0)
    check("command 3 pending error", r.text(), "")
    r.end("command 3 state")
    # The surface list asked for: the texture-page slots, the application surface
    # and every surface's id.
    slots, application, *ids = [int(v) for v in sys.argv[5].split(",")]
    paused, r = state(s, 4)
    check("surfaces: no bytecode run", r.take("Q"), 0xFFFFFFFFFFFFFFFF)
    game_wide(r, "surfaces state")
    check("surfaces: render state", r.take("I"), 0)
    check("texture-page slots", r.take("i"), slots)
    check("application surface", r.take("i"), application)
    check("surface ids", [r.take("I") for _ in range(r.take("I"))], ids)
    check("surfaces: pending error", r.text(), "")
    r.end("surfaces state")
    s.sendall(request(4))
    paused, r = state(s, 0)
    check("resumed", paused, 0)
    game_wide(r, "running state", False)
    r.end("running state")

    # Breakpoints: one that divides by zero in its condition (still breaks), one whose
    # condition is false, and three that name no instruction start.
    breakpoints(s, [(loop + body, 1, block(DIV_ZERO)), (loop + end, 1, block(double(0))),
                    (loop + body + 4, 1, b""), (loop + 0x100000, 1, b""), ((0x7FFF0000 << 32) | 0, 1, b"")])
    state(s, 0)
    say("ready")

    # First pass.
    r = wait_paused(s)
    short_break_state(r, loop, body, "first pass")
    check("watches, first pass",
          watches(s, [block(ABS, functions=[("abs", 16)]), block(DIV_ZERO), block(double(2.5)),
                      block(WATCH_TEXT, strings=["hello"], patches=[4]), block(double(1), patches=[64]),
                      block(WATCH_N, variables=[("no_such_variable", 0, 0)]),
                      block(ABS, functions=[("no_such_function", 16)]), block(ABS, functions=[("abs", 20)]),
                      block(THROW, functions=[("@@throw@@", 8)]), block(double(3))]),
          [(0, 4.0), UNABLE, (0, 2.5), (1, "hello"), UNABLE, UNABLE, UNABLE, UNABLE, UNABLE, (0, 3.0)])
    s.sendall(request(4))

    # Second pass: a step over goes on to the loop's test, the next line.
    r = wait_paused(s)
    short_break_state(r, loop, body, "second pass")
    check("a watch on the second pass", watches(s, [block(double(-1))]), [(0, -1.0)])
    s.sendall(request(6, struct.pack("<I", 1)))
    r = wait_paused(s)
    short_break_state(r, loop, top, "after the step")
    s.sendall(request(4))

    # Third pass: the breakpoint goes, the run ends.
    r = wait_paused(s)
    short_break_state(r, loop, body, "third pass")
    breakpoints(s, [(loop + body, 0, b""), (loop + end, 0, b"")])
    s.sendall(request(4))
    paused, r = state(s, 0)
    while paused:
        paused, r = state(s, 0)

    # A script that called itself twice: its two callers on the call stack.
    breakpoints(s, [(again + last, 1, b"")])
    state(s, 0)
    say("self")
    r = wait_paused(s)
    paused, r = state(s, 64)
    check("innermost address", r.take("Q"), again & ~0xFFFFFFFF)
    check("innermost offset", r.take("I"), (again & 0xFFFFFFFF) + last)
    r.take("II")
    check("locals not asked", r.take("I"), 0)
    check("self instance not asked", r.take("I"), 0)
    check("innermost arguments", [r.value() for _ in range(r.take("I"))], [(0, 2.0), (0, 2.0)])
    entries = r.take("I")
    check("call-stack entries", entries, 2)
    # Newest first: the level called with one argument, then the run's own level.
    for i, wanted in enumerate([[(0, 1.0)], []][:entries]):
        check(f"entry {i} address", r.take("Q"), again & ~0xFFFFFFFF)
        r.take("I")  # where the caller resumes
        r.take("II")
        check(f"entry {i} arguments", [r.value() for _ in range(r.take("I"))], wanted)
        for _ in range(r.take("I")):
            r.take("i")
            r.value()
    game_wide(r, "call-stack state")
    check("call-stack render", r.take("I"), 0)
    check("call-stack surfaces", r.take("I"), 0)
    r.text()
    r.end("call-stack state")
    breakpoints(s, [(again + last, 0, b"")])
    s.sendall(request(4))

    # Paused, then a restart: the game is asked to restart and resumes.
    s.sendall(request(3) + request(14))
    paused, r = state(s, 0)
    check("paused after the restart", paused, 0)

    s.sendall(request(20))
    s.close()
    return finish()


sys.exit(main())
