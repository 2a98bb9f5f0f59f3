#!/usr/bin/env python3
"""Writes cases/arrays.jsonl (answers from script_oracle.js in arrays.node.jsonl)
and cases/array_rows.jsonl (the runtime's own answers where node differs):

    python3 tests/script/gen_array_cases.py
    node tests/script/script_oracle.js tests/script/cases/arrays.jsonl \\
        > tests/script/cases/arrays.node.jsonl
    node tests/script/script_oracle.js --part tests/script/cases/array_rows.jsonl \\
        > tests/script/cases/array_rows.node.jsonl
"""
import json
import os
import random

HOLE = {"hole": 0}
# Array.prototype, as the prototype of an array.
AP = {"call": [{"g": "Object.getPrototypeOf"}, None, {"arr": []}]}


def arr(*items):
    return {"arr": list(items)}


def v(name):
    return {"v": name}


def fn(name):
    return {"fn": name}


def method(target, name, *args):
    """target.name(args) on a fresh variable, so the same array is this."""
    return {"seq": [{"let": ["t", target]}, {"call": [{"get": [v("t"), name]}, v("t"), *args]}]}


def after(target, name, *args):
    """What target holds after target.name(args)."""
    return {"seq": [{"let": ["t", target]}, {"call": [{"get": [v("t"), name]}, v("t"), *args]}, v("t")]}


def proto_call(name, this, *args):
    return {"call": [{"get": [AP, name]}, this, *args]}


def numbers(seed, n):
    rng = random.Random(seed)
    return [rng.randint(-10**6, 10**6) / 8 for _ in range(n)]


def words(seed, n):
    rng = random.Random(seed)
    seen = set()
    while len(seen) < n:
        seen.add("".join(rng.choice("abcdefgXYZ019 _-~") for _ in range(rng.randint(0, 6))))
    out = sorted(seen)
    rng.shuffle(out)
    return out


def cases():
    c = []
    # Registration: lengths of the methods and of the constructor.
    for name in ["toString", "toLocaleString", "concat", "join", "pop", "push", "reverse", "shift", "slice",
                 "sort", "splice", "unshift", "indexOf", "lastIndexOf", "every", "some", "forEach", "map",
                 "filter", "reduce", "reduceRight"]:
        if name != "join":  # a row of its own
            c.append({"get": [{"get": [AP, name]}, "length"]})
        c.append({"desc": [AP, name]})
    c.append({"op": ["===", {"get": [AP, "constructor"]}, {"g": "Array"}]})
    c.append({"call": [{"g": "Array.isArray"}, None, arr(1)]})
    c.append({"call": [{"g": "Array.isArray"}, None, {"obj": [["length", 0]]}]})
    c.append({"new": [{"g": "Array"}, 3]})
    c.append({"new": [{"g": "Array"}, "x"]})
    c.append({"new": [{"g": "Array"}, 1, 2]})
    c.append({"new": [{"g": "Array"}]})
    # join and toString.
    c.append(method(arr(1, 2, 3), "join"))
    c.append(method(arr(1, 2, 3), "join", "-"))
    c.append(method(arr(None, {"undef": 0}, 1), "join"))
    c.append(method(arr(), "join"))
    c.append(method(arr(1, 2, HOLE), "join", "-"))
    c.append(method(arr(1, arr(2, 3), "x"), "join", ", "))
    c.append(method(arr(1, 2, 3), "toString"))
    c.append({"seq": [{"let": ["t", arr(1, 2)]}, {"put": [v("t"), "join", 5]},
                      {"call": [{"get": [v("t"), "toString"]}, v("t")]}]})
    c.append(method(arr({"obj": [["toLocaleString", fn("k42")]]}, None, {"obj": [["toLocaleString", fn("k42")]]}),
                    "toLocaleString"))
    # An array met again inside its own join is a cycle: it joins as the empty text.
    def cyclic(*tail):
        return {"seq": [{"let": ["cy", arr(1, 2)]}, {"put": [v("cy"), "1", v("cy")]}, *tail]}
    c.append(cyclic({"op": ["ToString", v("cy")]}))
    c.append(cyclic({"call": [{"get": [v("cy"), "join"]}, v("cy"), "-"]}))
    c.append(cyclic({"call": [{"get": [v("cy"), "toLocaleString"]}, v("cy")]}))
    c.append(cyclic({"let": ["outer", arr(v("cy"), "x")]}, {"put": [v("cy"), "0", v("outer")]},
                    {"op": ["ToString", v("outer")]}))
    c.append({"seq": [{"let": ["cy", {"obj": [["length", 2], ["0", "a"]]}]}, {"put": [v("cy"), "1", v("cy")]},
                      {"put": [v("cy"), "toString", {"get": [AP, "join"]}]}, {"op": ["ToString", v("cy")]}]})
    # pop, push, shift, reverse.
    c.append(method(arr(1, 2, 3), "pop"))
    c.append(after(arr(1, 2, 3), "pop"))
    c.append(method(arr(), "pop"))
    c.append(method(arr(1, 2), "push", 4))
    c.append(after(arr(1, 2), "push", 4, 5))
    c.append(method(arr(1, 2), "push"))
    c.append(after({"obj": [["length", 1]]}, "push", 7))
    c.append(method({"obj": [["length", 1]]}, "push", 7))
    c.append(method(arr(1, 2, 3), "shift"))
    c.append(after(arr(1, 2, 3), "shift"))
    c.append(method(arr(), "shift"))
    c.append(after({"obj": [["length", 2], ["0", "a"], ["1", "b"]]}, "shift"))
    c.append(after(arr(1, 2, 3), "reverse"))
    c.append({"seq": [{"let": ["t", arr(1, 2)]},
                      {"op": ["===", {"call": [{"get": [v("t"), "reverse"]}, v("t")]}, v("t")]}]})
    c.append(after({"obj": [["length", 3], ["0", "a"], ["2", "c"]]}, "reverse"))
    # slice and splice.
    c.append(method(arr(1, 2, 3, 4), "slice", 1, 3))
    c.append(method(arr(1, 2, 3, 4), "slice", -2))
    c.append(method(arr(1, 2, 3, 4), "slice", 2, 1))
    c.append(method(arr(1, 2, 3, 4), "slice"))
    c.append(proto_call("slice", {"obj": [["length", 2], ["0", "a"], ["1", "b"]]}, 1))
    c.append(method(arr(1, 2, 3, 4), "splice", 1, 2))
    c.append(after(arr(1, 2, 3, 4), "splice", 1, 2))
    c.append(after(arr(1, 2, 3, 4), "splice", 1, 0, "a", "b"))
    c.append(after(arr(1, 2, 3, 4), "splice", -1, 1))
    c.append(after(arr(1, 2, 3, 4), "splice", 1, 10))
    c.append(after(arr(1, 2, 3, 4), "splice", 1, 1, "a", "b", "c"))
    c.append(after(arr(1, 2, 3, 4), "splice", 0, 3, "z"))
    # The callback family, with native test functions.
    c.append(method(arr(2, 4, 6), "every", fn("isEven")))
    c.append(method(arr(2, 3, 6), "every", fn("isEven")))
    c.append(method(arr(), "every", fn("throwType")))
    c.append(method(arr(1, 3, 4), "some", fn("isEven")))
    c.append(method(arr(), "some", fn("throwType")))
    c.append(method(arr(1, 2), "forEach", fn("twice")))
    c.append(method(arr(1, 2, 3), "map", fn("twice")))
    c.append(method(arr(1, HOLE, 3), "map", fn("twice")))
    c.append(method(arr(1, 2, 3, 4), "filter", fn("isEven")))
    c.append(method(arr(1, 2, 3), "map", fn("argc")))
    c.append(method(arr(1, 2, 3), "reduce", fn("add")))
    c.append(method(arr(1, 2, 3), "reduce", fn("add"), 10))
    c.append(method(arr(), "reduce", fn("add"), 5))
    c.append(method(arr("a", "b", "c"), "reduceRight", fn("add")))
    c.append(method(arr(1, 2, 3), "reduce", fn("argc")))
    c.append(method(arr(1, 2), "map", fn("throwType")))
    c.append({"seq": [{"let": ["t", arr(5)]},
                      {"op": ["===", {"get": [method(v("t"), "map", fn("self")), "0"]}, {"undef": 0}]}]})
    # indexOf and lastIndexOf.
    c.append(method(arr(1, 2, 3), "indexOf", 2))
    c.append(method(arr(1, 2, 3, 2), "indexOf", 2, 2))
    c.append(method(arr(1, 2, 3), "indexOf", 2, 5))
    c.append(method(arr(1, 2, 3), "lastIndexOf", 3, 10))
    c.append(method(arr(2, 1, 2), "lastIndexOf", 2))
    c.append(method(arr(2, 1, 2), "lastIndexOf", 2, 1))
    c.append(method(arr({"num": "NaN"}), "indexOf", {"num": "NaN"}))
    c.append(method(arr(1, "1"), "indexOf", "1"))
    c.append(method(arr(), "indexOf", 1))
    c.append(method(arr({"i32": 1}), "indexOf", 1))
    # sort.
    c.append(method(arr("b", "a", "c"), "sort"))
    c.append(method(arr(10, 9, 1), "sort"))
    c.append(method(arr(3, {"undef": 0}, 1), "sort"))
    c.append(method(arr(3, 20, 100, 1), "sort", fn("numAsc")))
    c.append(method(arr(3, 1, 2), "sort", fn("throwType")))
    c.append(method(arr(1, 2), "sort", fn("kStr")))
    for seed in (1, 2, 3):
        c.append(method(arr(*numbers(seed, 1000)), "sort", fn("numAsc")))
    c.append(method(arr(*words(7, 200)), "sort"))
    # concat and unshift.
    c.append(method(arr(1, 2), "concat", arr(3, 4)))
    c.append(method(arr(1), "concat", arr(), arr(2, arr(3))))
    c.append(method(arr(3, 4), "unshift", 1, 2))
    c.append(after(arr(3, 4), "unshift", 1, 2))
    c.append(after(arr(3, 4), "unshift"))
    c.append(method(arr(3, 4), "unshift"))
    return c


def rows():
    r = []

    def row(why, e, part):
        r.append({"why": why, "e": e, "part": part})

    row("a hole and the separator after it vanish in join", method(arr(1, HOLE, 3), "join", "-"), {"str": "1-3"})
    row("join has length 0", {"get": [{"get": [AP, "join"]}, "length"]}, {"num": "0"})
    row("the Array constructor has length 0", {"get": [{"g": "Array"}, "length"]}, {"num": "0"})
    row("Array.prototype is no array", {"call": [{"g": "Array.isArray"}, None, AP]}, {"bool": False})
    row("an absent index and its separator vanish in join",
        proto_call("join", {"obj": [["length", 3], ["0", "a"], ["2", "c"]]}, "+"), {"str": "a+c"})
    row("slice: a hole at the end of the range does not count", method(arr(1, 2, HOLE), "slice", 0, 3),
        {"arr": [{"num": "1"}, {"num": "2"}]})
    row("slice: a hole inside the range reads back as undefined", method(arr(1, HOLE, 3), "slice"),
        {"arr": [{"num": "1"}, {"undef": 0}, {"num": "3"}]})
    row("join(undefined) uses the text undefined", method(arr(1, 2), "join", {"undef": 0}), {"str": "1undefined2"})
    row("reverse leaves undefined where a hole was", after(arr(1, HOLE, 3, 4), "reverse"),
        {"arr": [{"num": "4"}, {"num": "3"}, {"undef": 0}, {"num": "1"}]})
    row("concat() drops holes", method(arr(1, HOLE, 3), "concat"), {"arr": [{"num": "1"}, {"num": "3"}]})
    row("concat turns a non-array into a string", method(arr(1, 2), "concat", arr(3, 4), 5),
        {"arr": [{"num": "1"}, {"num": "2"}, {"num": "3"}, {"num": "4"}, {"str": "5"}]})
    row("a negative start gives -1 in indexOf", method(arr(1, 2, 3), "indexOf", 3, -1), {"num": "-1"})
    row("[].reduce(f) gives the unset value", method(arr(), "reduce", fn("add")), {"unset": 0})
    row("sort with a comparison that is no function", method(arr(2, 1), "sort", 5),
        {"throw": "TypeError", "msg": "Could not call comparison function from Array.prototype.sort"})
    row("every without a callback", method(arr(2, 1), "every"),
        {"throw": "TypeError", "msg": "Could not call comparison function from Array.prototype.every"})
    row("map with a callback that is no function", method(arr(2, 1), "map", 3),
        {"throw": "TypeError", "msg": "Could not call comparison function from Array.prototype.map"})
    row("reduceRight with a callback that is no function", method(arr(2, 1), "reduceRight", None),
        {"throw": "TypeError", "msg": "Could not call comparison function from Array.prototype.reduceRight"})
    row("splice without a count deletes nothing", after(arr(1, 2, 3), "splice", 1),
        {"arr": [{"num": "1"}, {"num": "2"}, {"num": "3"}]})
    row("map on a plain object is refused", proto_call("map", {"obj": [["length", 1], ["0", 1]]}, fn("twice")),
        {"throw": "TypeError", "msg": "NoMessage"})
    row("indexOf on a plain object is refused", proto_call("indexOf", {"obj": [["length", 1], ["0", 1]]}, 1),
        {"throw": "TypeError", "msg": "NoMessage"})
    row("sort on a plain object is refused", proto_call("sort", {"obj": [["length", 1], ["0", 1]]}),
        {"throw": "TypeError", "msg": "NoMessage"})
    row("unshift on a plain object is refused", proto_call("unshift", {"obj": [["length", 0]]}, 1),
        {"throw": "TypeError", "msg": "NoMessage"})
    return r


def write(path, lines):
    with open(path, "w") as out:
        for line in lines:
            out.write(json.dumps(line, separators=(",", ":")) + "\n")


here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "cases")
write(os.path.join(here, "arrays.jsonl"), cases())
write(os.path.join(here, "array_rows.jsonl"), rows())
