#!/usr/bin/env python3
"""A remote debugger written from the wire tables: logs in to the runner's debug
server on 127.0.0.1 and checks the replies with struct. Arguments: port, buffer
index (a 3000-byte buffer the test made), instance id, its object index, a 4x2
texture page and 1 for a game of the new runtime. Exit 0 when every check holds."""
import os
import socket
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from debug_wire import GREETING, LOGIN, MAGIC, Reader, check, failures, read, request  # noqa: E402


def connect(port):
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
    check("greeting", read(s, len(GREETING)), GREETING)
    return s


def reply(s):
    head = read(s, 12)
    magic, size, command = struct.unpack("<III", head)
    check("reply magic", magic, MAGIC)
    return command, read(s, size - 12), size


def value(r):
    kind = r.take("I")
    base = kind & 0x0FFFFFFF
    if base in (0, 13):
        return kind, r.take("d")
    if base == 1:
        return kind, r.text()
    if base in (2, 3, 6, 10):
        return kind, r.take("Q")
    if base == 7:
        return kind, r.take("i")
    return kind, None


# The instance record: (format, field) in order, then the variables.
RECORD = ("II" + "f" * 11 + "I" + "ff" + "I" + "f" + "I" + "fff" + "I" * 12 + "IffIfff" + "ff" + "IfIsI"
          + "iiii" + "ffff" + "II" + "f" * 8 + "I" + "ff" + "II" + "ff" + "I" + "IIffI").replace("s", "i")


def instance_record(r, new_runtime):
    fields = list(r.take(RECORD))
    if new_runtime:
        fields.append(r.take("f"))
    variables = {}
    for _ in range(r.take("I")):
        slot = r.take("i")
        variables[slot] = value(r)
    return fields, variables


def game_structure(r, new_runtime):
    """The sections in order; each parsed whole, so a wrong count or width shows."""
    sections = {}
    check("version", r.take("II"), (0x5645525F, 9))
    check("os type", r.take("I"), 6)
    check("CODE", r.take("I"), 0x434F4445)
    code = []
    for _ in range(r.take("I")):
        index, name, size = r.take("I"), r.text(), r.take("I")
        r.at += size + (-size % 4)
        code.append((index, name, size))
    sections["CODE"] = code
    check("OBJ_", r.take("I"), 0x4F424A5F)
    objects = []
    for _ in range(r.take("I")):
        head, name = r.take("IIIIII"), r.text()
        events = [[(r.take("IIQ"), r.text()) for _ in range(r.take("I"))] for _ in range(15)]
        objects.append((head, name, events))
    sections["OBJ_"] = objects
    check("SCRT", r.take("I"), 0x53435254)
    scripts = []
    for _ in range(r.take("I")):
        index = r.take("i")
        addresses = r.take("QQ") if index >= 0 else None
        scripts.append((index, addresses, r.text()))
    sections["SCRT"] = scripts
    check("FUNC", r.take("I"), 0x46554E43)
    sections["functions"] = [r.text() for _ in range(r.take("I"))]
    if not new_runtime:
        sections["variables"] = [r.text() for _ in range(r.take("I"))]
    sections["globals"] = [(r.take("i"), r.text()) for _ in range(r.take("i"))]
    sections["instance names"] = [(r.take("i"), r.text()) for _ in range(r.take("i"))]
    sections["locals"] = [(r.text(), [(r.take("i"), r.text()) for _ in range(r.take("I"))])
                          for _ in range(r.take("I"))]
    if not new_runtime:
        r.take("Q")
        sections["strings"] = [r.text() for _ in range(r.take("I"))]
    check("CCOD", r.take("I"), 0x43434F44)
    rooms = []
    for _ in range(r.take("I")):
        name, index = r.text(), r.take("I")
        address = r.take("Q") if index != 0xFFFFFFFF else None
        placed = [(r.take("IQ"), r.text(), r.take("I")) for _ in range(r.take("I"))]
        rooms.append((name, index, address, placed))
    sections["CCOD"] = rooms
    check("TMLN", r.take("I"), 0x544D4C4E)
    sections["TMLN"] = [(r.text(), [r.take("IIQ") for _ in range(r.take("I"))]) for _ in range(r.take("I"))]
    return sections


def status(r, echo):
    check("paused", r.take("I"), 0)
    check("echo", r.take("I"), echo)
    samples = r.take("I")
    if not 1 <= samples <= 128:
        failures.append(f"sample count {samples}")
    [r.take("f") for _ in range(samples)]
    r.take("i")  # fps
    if r.take("I") == 0:
        failures.append("no memory in use")
    check("status zero word", r.take("Q"), 0)
    messages = [(r.take("H"), r.text()) for _ in range(r.take("H"))]
    return messages, r.text()


def main():
    port, buffer_index = int(sys.argv[1]), int(sys.argv[2])
    instance, object_index, texture, new_runtime = (int(a) for a in sys.argv[3:7])

    # Wrong words: the server drops the client.
    s = connect(port)
    s.sendall(struct.pack("<IIII", 1, 2, 16, 0))
    check("wrong login answer", read(s, 12), b"")
    s.close()

    s = connect(port)
    s.sendall(LOGIN)
    check("login reply", read(s, 12), struct.pack("<III", 0x6E84C2A7, 0xB1F05D39, 12))

    # Status: the three queued messages (types 1, 2, 4) and the captured lines.
    s.sendall(request(1, struct.pack("<Ii", 0x1234, 0)))
    command, body, size = reply(s)
    check("status command", command, 1)
    messages, captured = status(Reader(body), 0x1234)
    check("messages", messages, [(1, "debug text"), (2, "Room switch from a to b"), (4, "Flushed all textures")])
    if "Debugger connected" not in captured:
        failures.append(f"captured output lacks the connect line: {captured!r}")

    # Unknown commands get no reply: the next bytes answer command 15.
    s.sendall(request(5) + request(22) + request(15))
    check("selected instance", read(s, 16), struct.pack("<IIIi", MAGIC, 16, 15, -1))

    # A batch of 15 and 1 answers both, in order, after the count.
    s.sendall(request(19, struct.pack("<iii", 2, 15, 1) + struct.pack("<Ii", 77, 0)))
    command, body, size = reply(s)
    r = Reader(body)
    check("batch", (command, r.take("I"), r.take("I"), r.take("i"), r.take("I")), (19, 2, 15, -1, 1))
    status(r, 77)
    check("batch size field", size, 12 + r.at)

    # Buffer pages: page 5 of 3000 bytes is the last one; an absent index.
    s.sendall(request(16, struct.pack("<iiIiI", 2, buffer_index, 5, 999, 0)))
    command, body, size = reply(s)
    r = Reader(body)
    check("buffers", r.take("II"), (2, buffer_index))
    sz, kind, align, pos, offset, count = r.take("IIIIII")
    check("buffer page", (sz, offset, count), (3000, 2048, 952))
    data = body[r.at:r.at + count]
    r.at += count
    check("buffer bytes", data, bytes((2048 + i) & 0xFF for i in range(952)))
    check("absent buffer", r.take("II"), (999, 0xFFFFFFFF))
    check("buffers size field", size, 12 + len(body))

    # A count larger than the request holds answers 0 items.
    s.sendall(request(16, struct.pack("<i", 1000000)))
    command, body, size = reply(s)
    check("oversized count", body, struct.pack("<I", 0))

    # Instances by id: the live one with its record, an id below 0 and an unknown one.
    s.sendall(request(7, struct.pack("<IIII", 3, instance, 0xFFFFFFFF, 99999999)))
    command, body, size = reply(s)
    r = Reader(body)
    check("instances", (command, r.take("I"), r.take("II")), (7, 3, (instance, 1)))
    fields, variables = instance_record(r, new_runtime)
    check("record head", fields[:2], [instance, object_index])
    check("record fields", len(fields), 80 if new_runtime else 79)
    check("int32 variable", variables.get(100902), (7, -5))
    array_kind, array_ref = variables.get(100900, (None, None))
    object_kind, object_ref = variables.get(100901, (None, None))
    check("array and object kinds", (array_kind, object_kind), (2, 6))
    check("absent instances", r.take("IIII"), (0xFFFFFFFF, 0, 99999999, 0))
    check("instances size field", (size, r.at), (12 + len(body), len(body)))

    # Script objects by reference: the object, null, an id never handed out and
    # the array's id (not an object) answer 1 and its properties, then 0 three times.
    s.sendall(request(8, struct.pack("<IQQQQ", 4, object_ref, 0, 0x7777777777, array_ref)))
    command, body, size = reply(s)
    r = Reader(body)
    check("objects", (r.take("I"), r.take("Q"), r.take("I"), r.take("I")), (4, object_ref, 1, 1))
    check("object property", (r.text(), value(r)), ("k", (0, 5.0)))
    check("unknown objects", [r.take("QI") for _ in range(3)], [(0, 0), (0x7777777777, 0), (array_ref, 0)])

    # Array rows: 12 rows from -1 send none, from 5 seven; an object's id is no array.
    s.sendall(request(12, struct.pack("<IQiQiQi", 3, array_ref, -1, array_ref, 5, object_ref, 0)))
    command, body, size = reply(s)
    r = Reader(body)
    check("arrays", r.take("I"), 3)
    check("rows from -1", r.take("QIII"), (array_ref, 12, 0, 0))
    check("rows from 5", r.take("QIII"), (array_ref, 12, 5, 7))
    rows = [[value(r) for _ in range(r.take("I"))] for _ in range(7)]
    check("row values", rows, [[(0, float(i))] for i in range(5, 12)])
    check("not an array", r.take("QIII"), (object_ref, 0, 0, 0))
    check("arrays size field", (size, r.at), (12 + len(body), len(body)))

    # Images: the texture's 4x2 pixels top row first; a surface that does not exist.
    s.sendall(request(18, struct.pack("<iIIiI", 2, texture, 1, 12345, 0)))
    command, body, size = reply(s)
    r = Reader(body)
    check("images", (r.take("I"), r.take("iiIII")), (2, (texture, -1, 4, 2, 32)))
    check("pixels", body[r.at:r.at + 32], bytes(0x10 + i for i in range(16)) + bytes(0xA0 + i for i in range(16, 32)))
    r.at += 32
    check("unreadable image", r.take("i"), -1)
    check("images size field", (size, r.at), (12 + len(body), len(body)))

    # The game structure, section by section, its size field the bytes sent.
    s.sendall(request(2))
    command, body, size = reply(s)
    r = Reader(body)
    check("structure command", command, 2)
    sections = game_structure(r, new_runtime)
    check("structure read whole", (r.at, size), (len(body), 12 + len(body)))
    for name in ("show_debug_message", "buffer_create"):
        if name not in sections["functions"]:
            failures.append(f"function names lack {name}")

    # No debug-information file: the 12 bytes alone, with no command word.
    s.sendall(request(21))
    check("debug info", read(s, 12), struct.pack("<III", MAGIC, 12, 0))

    # Quit, then go: the server is killed.
    s.sendall(request(20))
    s.close()

    for failure in failures:
        print(failure)
    return 1 if failures else 0


sys.exit(main())
