"""Reads an input record file field by field with struct and checks the scripted
input of the record test. usage: read_input_record.py <file> <steps>"""
import struct
import sys

RECORD = 5086


def fields(record):
    at = 0

    def take(fmt):
        nonlocal at
        values = struct.unpack_from("<" + fmt, record, at)
        at += struct.calcsize("<" + fmt)
        return values

    r = {}
    r["lastchar"], = take("i")
    r["text"] = take("1025i")
    r["lastkey"], r["key"] = take("ii")
    r["down"] = take("256B")
    r["released"] = take("256B")
    r["pressed"] = take("256B")
    r["lastbutton"] = take("10i")
    r["button"] = take("10i")
    r["bdown"] = take("30B")
    r["breleased"] = take("30B")
    r["bpressed"] = take("30B")
    r["wheelup"] = take("10B")
    r["wheeldown"] = take("10B")
    r["desktop"] = take("ii")
    r["mouse"] = take("ii")
    assert at == RECORD, at
    return r


def main():
    path, steps = sys.argv[1], int(sys.argv[2])
    data = open(path, "rb").read()
    assert len(data) == steps * RECORD, len(data)
    first = fields(data[:RECORD])
    assert not any(first["pressed"]) and first["mouse"] == (0, 0), "input before the first step is dropped"
    for i in range(1, steps):
        r = fields(data[i * RECORD:(i + 1) * RECORD])
        k = 65 + i % 26
        assert r["pressed"][k] == 1 and r["released"][k] == 1 and r["down"][k] == 0, (i, "key")
        assert r["lastkey"] == (39 if i == 10 else k), (i, r["lastkey"])
        assert r["down"][39] == (1 if 10 <= i < 20 else 0), (i, "held")
        assert r["bpressed"][1] == (1 if i == 50 else 0) and r["breleased"][1] == (1 if i == 50 else 0), (i, "click")
        assert r["mouse"] == (i, 2 * i), (i, r["mouse"])
        text = r["text"][:r["text"].index(0)]
        assert text == ((ord("x"),) if i >= 60 else ()), (i, text)
        assert all(c == 0 for c in r["text"][len(text):]), (i, "stale text")
    print("records ok")


main()
