#!/usr/bin/env python3
"""Writes cases/constructors.jsonl (answers from script_oracle.js in
constructors.node.jsonl) and cases/constructor_rows.jsonl (the runtime's own
answers where node differs, checked with --part):

    python3 tests/script/gen_constructor_cases.py
    node tests/script/script_oracle.js tests/script/cases/constructors.jsonl \\
        > tests/script/cases/constructors.node.jsonl
    node tests/script/script_oracle.js --part tests/script/cases/constructor_rows.jsonl \\
        > tests/script/cases/constructor_rows.node.jsonl
"""
import json
import os


def g(path):
    return {"g": path}


def v(name):
    return {"v": name}


def obj(*pairs):
    return {"obj": [list(p) for p in pairs]}


def call(f, this, *args):
    return {"call": [f, this, *args]}


def o(name, *args):
    """Object.<name>(args) with no this."""
    return call(g("Object." + name), None, *args)


def method(target, name, this, *args):
    return call({"get": [target, name]}, this, *args)


def same(a, b):
    return {"op": ["===", a, b]}


def unordered(e):
    return {"unordered": e}


def desc(*pairs):
    return obj(*pairs)


cases = [
    # create with descriptors, then the reflection of what it made
    {"let": ["rp", obj(("p", 1))]},
    {"let": ["ra", o("create", v("rp"), obj(("x", desc(("value", 1))),
                                            ("y", desc(("value", 2), ("enumerable", True), ("writable", True)))))]},
    {"get": [v("ra"), "p"]},
    {"desc": [v("ra"), "x"]},
    o("getOwnPropertyDescriptor", v("ra"), "y"),
    o("getOwnPropertyDescriptor", v("ra"), "p"),
    o("getOwnPropertyDescriptor", v("ra")),
    unordered(o("getOwnPropertyNames", v("ra"))),
    o("keys", v("ra")),
    same(o("getPrototypeOf", v("ra")), v("rp")),
    v("rp"),
    o("getPrototypeOf", o("create", None)),
    o("create", 5),
    o("create"),
    unordered(o("keys", obj(("a", 1), ("b", 2), ("c", 3)))),
    unordered(o("getOwnPropertyNames", {"arr": [5, 6]})),
    o("keys", {"arr": [5, 6]}),
    # defineProperty and defineProperties
    {"let": ["rb", obj()]},
    o("defineProperties", v("rb"), obj(("a", desc(("value", 1), ("enumerable", True))),
                                        ("b", desc(("get", {"fn": "k42"}), ("enumerable", True))))),
    same(o("defineProperty", v("rb"), "c", desc(("value", 3), ("writable", True))), v("rb")),
    {"desc": [v("rb"), "c"]},
    {"desc": [v("rb"), "b"]},
    o("defineProperty", v("rb"), "d", desc(("get", 5))),
    o("defineProperty", v("rb"), "a", desc(("value", 9))),
    {"get": [v("rb"), "a"]},
    o("defineProperties", v("rb"), obj(("e", 5))),
    o("defineProperties", v("rb"), None),
    o("defineProperty", 5, "a", desc(("value", 1))),
    # freeze, seal, preventExtensions and their tests
    {"let": ["rc", obj(("a", 1), ("b", 2))]},
    o("isFrozen", v("rc")),
    o("freeze", v("rc")),
    o("isFrozen", v("rc")),
    o("isSealed", v("rc")),
    o("isExtensible", v("rc")),
    {"sput": [v("rc"), "a", 5]},
    {"put": [v("rc"), "a", 5]},
    {"get": [v("rc"), "a"]},
    {"del": [v("rc"), "b"]},
    {"desc": [v("rc"), "b"]},
    {"let": ["rd", obj(("a", 1))]},
    o("seal", v("rd")),
    o("isSealed", v("rd")),
    o("isFrozen", v("rd")),
    {"put": [v("rd"), "a", 7]},
    {"get": [v("rd"), "a"]},
    {"del": [v("rd"), "a"]},
    {"put": [v("rd"), "z", 7]},
    {"get": [v("rd"), "z"]},
    {"let": ["re", obj(("a", 1))]},
    o("preventExtensions", v("re")),
    o("isExtensible", v("re")),
    o("isSealed", v("re")),
    o("isFrozen", v("re")),
    {"put": [v("re"), "b", 2]},
    {"get": [v("re"), "b"]},
    {"del": [v("re"), "a"]},
    o("isFrozen", v("re")),
    o("isFrozen", obj()),
    o("isSealed", obj()),
    o("isFrozen", o("preventExtensions", obj())),
    o("isSealed", o("preventExtensions", obj())),
    # an accessor keeps its getter through freeze
    {"let": ["rf", obj()]},
    {"define": [v("rf"), "g", desc(("get", {"fn": "k42"}), ("enumerable", True), ("configurable", True))]},
    o("freeze", v("rf")),
    o("isFrozen", v("rf")),
    {"desc": [v("rf"), "g"]},
    # Object called and constructed
    o("keys", call(g("Object"), None)),
    call(g("Object"), None, None),
    call(g("Object"), None, {"undef": 0}),
    same(call(g("Object"), None, v("ra")), v("ra")),
    same({"new": [g("Object"), v("ra")]}, v("ra")),
    {"new": [g("Object")]},
    {"new": [g("Object"), None]},
    method({"new": [g("Object"), True]}, "valueOf", {"new": [g("Object"), True]}),
    # the Object.prototype methods
    method(v("ra"), "hasOwnProperty", v("ra"), "x"),
    method(v("ra"), "hasOwnProperty", v("ra"), "p"),
    method(v("rp"), "isPrototypeOf", v("rp"), v("ra")),
    method(v("rp"), "isPrototypeOf", v("rp"), v("rp")),
    method(v("ra"), "isPrototypeOf", v("ra"), v("rp")),
    method(obj(), "toString", obj()),
    method(obj(), "toString", {"arr": [1]}),
    method(obj(), "toLocaleString", obj()),
    same(method(v("ra"), "valueOf", v("ra")), v("ra")),
    {"op": ["ToString", obj()]},
    # lengths and attributes
    {"get": [g("Object"), "length"]},
] + [{"get": [g("Object." + name), "length"]} for name in [
    "getPrototypeOf", "getOwnPropertyDescriptor", "getOwnPropertyNames", "create", "defineProperty",
    "defineProperties", "seal", "freeze", "preventExtensions", "isSealed", "isFrozen", "isExtensible", "keys"]] + [
    {"desc": [g("Object"), "keys"]},
    {"let": ["rop", o("getPrototypeOf", obj())]},
    o("getPrototypeOf", v("rop")),
    same({"get": [v("rop"), "constructor"]}, g("Object")),
    {"desc": [v("rop"), "constructor"]},
    {"desc": [v("rop"), "toString"]},
    o("keys", v("rop")),
    {"get": [{"get": [v("rop"), "toString"]}, "length"]},
    # Function.prototype: call, apply, bind
    {"let": ["fp", o("getPrototypeOf", g("Object"))]},
    same(o("getPrototypeOf", v("fp")), v("rop")),
    call(v("fp"), None),
    call(v("fp"), None, 1, 2),
    {"let": ["fc", {"fn": "argc"}]},
    {"let": ["fs", {"fn": "self"}]},
    {"let": ["fa", {"fn": "add"}]},
    method(v("fc"), "call", v("fc"), None, 1, 2),
    method(v("fc"), "call", v("fc")),
    method(v("fc"), "call", v("fc"), None),
    same(method(v("fs"), "call", v("fs"), v("ra")), v("ra")),
    method(v("fa"), "call", v("fa"), None, 2, 3),
    method(v("fc"), "apply", v("fc"), v("ra"), {"arr": [1, 2]}),
    method(v("fc"), "apply", v("fc"), v("ra")),
    method(v("fc"), "apply", v("fc"), v("ra"), None),
    method(v("fc"), "apply", v("fc"), v("ra"), {"undef": 0}),
    method(v("fa"), "apply", v("fa"), None, obj(("length", 2), ("0", 5), ("1", 6), ("2", 7))),
    method(v("fc"), "apply", v("fc"), None, obj(("length", 2))),
    method(v("fc"), "apply", v("fc"), None, obj(("length", -3))),
    method(v("fc"), "apply", v("fc"), None, obj(("length", 2.7))),
    method(v("fc"), "apply", v("fc"), None, obj()),
    same(method(v("fs"), "apply", v("fs"), v("ra"), {"arr": []}), v("ra")),
    {"let": ["fb", method(v("fa"), "bind", v("fa"), None, 1)]},
    call(v("fb"), None, 2),
    {"get": [v("fb"), "length"]},
    {"get": [method(v("fa"), "bind", v("fa"), None, 1, 2, 3, 4), "length"]},
    {"get": [method(v("fa"), "bind", v("fa")), "length"]},
    {"get": [method(v("fa"), "bind", v("fa"), None), "length"]},
    call(method(v("fa"), "bind", v("fa"), None, 1, 2, 3), None, 10),
    call(method(v("fc"), "bind", v("fc"), None, 1, 2), None, 3),
    {"let": ["fsb", method(v("fs"), "bind", v("fs"), v("ra"))]},
    same(call(v("fsb"), None), v("ra")),
    same(call(v("fsb"), v("rp")), v("ra")),
    {"let": ["fb1", method(v("fa"), "bind", v("fa"), None, 1)]},
    call(method(v("fb1"), "bind", v("fb1"), None, 2), None),
    {"get": [method(v("fb1"), "bind", v("fb1"), None, 2), "length"]},
    {"get": [v("fb"), "caller"]},
    {"get": [v("fb"), "arguments"]},
    method(obj(), "toString", v("fa")),
    method(v("fa"), "toString", obj()),
    method(v("fa"), "toString", obj()),
    {"get": [{"get": [v("fp"), "call"]}, "length"]},
    {"get": [{"get": [v("fp"), "bind"]}, "length"]},
    {"get": [{"get": [v("fp"), "toString"]}, "length"]},
    {"desc": [v("fp"), "call"]},
    {"get": [v("fp"), "length"]},
    same({"get": [v("fp"), "constructor"]}, g("Function")),
    same(o("getPrototypeOf", v("fa")), v("fp")),
    {"op": ["instanceof", v("fa"), g("Function")]},
    {"op": ["instanceof", v("fa"), g("Object")]},
    # Boolean and the error family
    call(g("Boolean"), None, 1),
    call(g("Boolean"), None, ""),
    call(g("Boolean"), None),
    {"new": [g("Boolean"), 0]},
    method({"new": [g("Boolean"), 0]}, "toString", {"new": [g("Boolean"), 0]}),
    method({"new": [g("Boolean"), "x"]}, "toString", {"new": [g("Boolean"), "x"]}),
    method({"new": [g("Boolean"), 0]}, "valueOf", {"new": [g("Boolean"), 0]}),
    method({"new": [g("Boolean"), 1]}, "valueOf", {"new": [g("Boolean"), 1]}),
    {"let": ["bp", o("getPrototypeOf", {"new": [g("Boolean"), 1]})]},
    method(v("bp"), "toString", v("bp")),
    method(v("bp"), "valueOf", v("bp")),
    same(o("getPrototypeOf", v("bp")), v("rop")),
    same({"get": [v("bp"), "constructor"]}, g("Boolean")),
    {"op": ["instanceof", {"new": [g("Boolean"), 1]}, g("Boolean")]},
    {"op": ["ToString", {"new": [g("Boolean"), 1]}]},
    {"op": ["ToNumber", {"new": [g("Boolean"), 1]}]},
    {"let": ["te", {"new": [g("TypeError"), "x"]}]},
    method(v("te"), "toString", v("te")),
    method({"new": [g("TypeError")]}, "toString", {"new": [g("TypeError")]}),
    {"get": [{"new": [g("Error"), 12]}, "message"]},
    method({"new": [g("RangeError"), "r"]}, "toString", {"new": [g("RangeError"), "r"]}),
    method(call(g("URIError"), None, "u"), "toString", call(g("URIError"), None, "u")),
    {"op": ["instanceof", v("te"), g("TypeError")]},
    {"op": ["instanceof", v("te"), g("Error")]},
    {"op": ["instanceof", v("te"), g("RangeError")]},
    {"let": ["ep", o("getPrototypeOf", {"new": [g("Error")]})]},
    {"let": ["tp", o("getPrototypeOf", v("te"))]},
    same(o("getPrototypeOf", v("tp")), v("ep")),
    same(o("getPrototypeOf", v("ep")), v("rop")),
    {"get": [v("ep"), "message"]},
    {"get": [v("ep"), "name"]},
    {"get": [v("tp"), "name"]},
    same({"get": [v("tp"), "constructor"]}, g("TypeError")),
    {"desc": [v("tp"), "name"]},
] + [{"get": [{"new": [g(name), "m"]}, "name"]} for name in [
    "Error", "EvalError", "RangeError", "ReferenceError", "SyntaxError", "TypeError", "URIError"]]

# The runtime's own rules where node answers otherwise.
rows = [
    ("Object.prototype.hasOwnProperty has length 0",
     {"get": [{"get": [o("getPrototypeOf", obj()), "hasOwnProperty"]}, "length"]}, {"num": "0"}),
    ("Object.prototype.isPrototypeOf has length 0",
     {"get": [{"get": [o("getPrototypeOf", obj()), "isPrototypeOf"]}, "length"]}, {"num": "0"}),
    ("Object.prototype.propertyIsEnumerable has length 0",
     {"get": [{"get": [o("getPrototypeOf", obj()), "propertyIsEnumerable"]}, "length"]}, {"num": "0"}),
    ("propertyIsEnumerable answers the number 1 for an own enumerable property",
     method(obj(("x", 1)), "propertyIsEnumerable", obj(("x", 1)), "x"), {"num": "1"}),
    ("propertyIsEnumerable answers the number 0 for an absent name",
     method(obj(), "propertyIsEnumerable", obj(), "x"), {"num": "0"}),
    ("propertyIsEnumerable answers the number 0 for a non-enumerable property",
     method(obj(), "propertyIsEnumerable", o("create", None, obj(("x", desc(("value", 1))))), "x"), {"num": "0"}),
    ("propertyIsEnumerable counts an undefined value as absent",
     method(obj(), "propertyIsEnumerable", obj(("x", {"undef": 0})), "x"), {"num": "0"}),
    ("isPrototypeOf of a value that is no object is the number 0",
     method(obj(), "isPrototypeOf", o("getPrototypeOf", obj()), 5), {"num": "0"}),
    ("isPrototypeOf without an argument is the number 0",
     method(obj(), "isPrototypeOf", obj()), {"num": "0"}),
    ("A non-enumerable writable property on a non-extensible object counts as frozen",
     o("isFrozen", o("preventExtensions", o("create", None, obj(("x", desc(("value", 1), ("writable", True))))))),
     {"bool": True}),
    ("A non-enumerable configurable property on a non-extensible object counts as sealed",
     o("isSealed", o("preventExtensions", o("create", None, obj(("x", desc(("value", 1), ("configurable", True))))))),
     {"bool": True}),
    ("Object.keys of a value that is no object is a TypeError",
     o("keys", 5), {"throw": "TypeError", "msg": "NoMessage"}),
    ("Object.getPrototypeOf of a value that is no object is a TypeError",
     o("getPrototypeOf", "s"), {"throw": "TypeError", "msg": "NoMessage"}),
    ("Object.isFrozen of a value that is no object is a TypeError",
     o("isFrozen", 5), {"throw": "TypeError", "msg": "NoMessage"}),
    ("A native function's own names are its length alone",
     o("getOwnPropertyNames", {"fn": "add"}), {"arr": [{"str": "length"}]}),
    ("Object.prototype.toString of Object.prototype names its own class",
     method(obj(), "toString", o("getPrototypeOf", obj())), {"str": "[object [[Object]]]"}),
    ("apply's refusal of a second argument that is no object has a message of its own",
     method({"fn": "argc"}, "apply", {"fn": "argc"}, None, 5),
     {"throw": "TypeError", "msg": "Second argument to Function.prototype.apply is not an object"}),
    ("call on a non-callable object",
     call({"get": [o("getPrototypeOf", g("Object")), "call"]}, obj()),
     {"throw": "TypeError", "msg": "Using Function.prototype.call on a non-callable object"}),
    ("apply on a non-callable object",
     call({"get": [o("getPrototypeOf", g("Object")), "apply"]}, obj()),
     {"throw": "TypeError", "msg": "Using Function.prototype.apply on a non-callable object"}),
    ("bind on a non-callable object",
     call({"get": [o("getPrototypeOf", g("Object")), "bind"]}, obj()),
     {"throw": "TypeError", "msg": "Using Function.prototype.bind on a non-callable object"}),
    ("bind keeps the bound arguments as an array",
     {"get": [method({"fn": "add"}, "bind", {"fn": "add"}, None, 1), "[[BoundArgs]]"]}, {"arr": [{"num": "1"}]}),
    ("bind with no arguments after this keeps an empty array of them",
     {"get": [method({"fn": "add"}, "bind", {"fn": "add"}), "[[BoundArgs]]"]}, {"arr": []}),
    ("Object.create with properties that are no object is a TypeError",
     o("create", obj(), 5), {"throw": "TypeError", "msg": "NoMessage"}),
    ("Object.freeze of a value that is no object is a TypeError",
     o("freeze", 5), {"throw": "TypeError", "msg": "NoMessage"}),
    ("Object.isExtensible without an argument is a TypeError",
     o("isExtensible"), {"throw": "TypeError", "msg": "NoMessage"}),
    ("call with a number gives the function a Number object as this",
     method({"fn": "self"}, "call", {"fn": "self"}, 5), {"obj": {}}),
    ("apply has length 1",
     {"get": [{"get": [o("getPrototypeOf", g("Object")), "apply"]}, "length"]}, {"num": "1"}),
    ("Each error prototype has a toString of its own",
     {"desc": [o("getPrototypeOf", {"new": [g("TypeError")]}), "toString"]},
     {"obj": {"configurable": {"bool": True}, "enumerable": {"bool": False}, "value": {"func": 0},
              "writable": {"bool": True}}}),
    ("Function called makes nothing", call(g("Function"), None, "return 1"), {"undef": 0}),
    ("new Function makes nothing", {"new": [g("Function"), "return 1"]}, {"undef": 0}),
    ("Boolean has length 0", {"get": [g("Boolean"), "length"]}, {"num": "0"}),
    ("The Boolean text method refuses a plain object",
     method({"new": [g("Boolean"), 1]}, "toString", obj()),
     {"throw": "TypeError", "msg": "Boolean.toString : object is not a Boolean"}),
    ("The Boolean value method refuses a plain object",
     method({"new": [g("Boolean"), 1]}, "valueOf", obj()),
     {"throw": "TypeError", "msg": "Boolean.valueOf : object is not a Boolean"}),
    ("The error toString refuses an error prototype",
     method({"new": [g("Error")]}, "toString", o("getPrototypeOf", {"new": [g("TypeError")]})),
     {"throw": "TypeError", "msg": "NoMessage"}),
    ("The error toString refuses a plain object",
     method({"new": [g("Error")]}, "toString", obj(("name", "N"), ("message", "m"))),
     {"throw": "TypeError", "msg": "NoMessage"}),
    ("The error constructors have length 0", {"get": [g("TypeError"), "length"]}, {"num": "0"}),
    ("An error object's message is neither writable nor enumerable",
     {"desc": [{"new": [g("Error"), "m"]}, "message"]},
     {"obj": {"configurable": {"bool": False}, "enumerable": {"bool": False}, "value": {"str": "m"},
              "writable": {"bool": False}}}),
]

here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "cases", "constructors.jsonl"), "w") as out:
    for case in cases:
        out.write(json.dumps(case, separators=(",", ":")) + "\n")
with open(os.path.join(here, "cases", "constructor_rows.jsonl"), "w") as out:
    for why, e, part in rows:
        out.write(json.dumps({"why": why, "e": e, "part": part}, separators=(",", ":")) + "\n")
print(len(cases), "cases,", len(rows), "rows")
