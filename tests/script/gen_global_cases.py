#!/usr/bin/env python3
"""Writes cases/globals.jsonl (answers from script_oracle.js in globals.node.jsonl)
and cases/global_rows.jsonl (the runtime's own answers where node differs,
checked with --part): the global functions, typeof and instanceof as the
compiler-support built-ins answer them, and JSON.

    python3 tests/script/gen_global_cases.py
    node tests/script/script_oracle.js tests/script/cases/globals.jsonl \\
        > tests/script/cases/globals.node.jsonl
    node tests/script/script_oracle.js --part tests/script/cases/global_rows.jsonl \\
        > tests/script/cases/global_rows.node.jsonl
"""
import json
import os


def g(path):
    return {"g": path}


def call(f, *args):
    return {"call": [g(f), None, *args]}


def op(name, *args):
    return {"op": [name, *args]}


def obj(*pairs):
    return {"obj": [list(p) for p in pairs]}


UNDEF = {"undef": 0}
MISSING = g("noSuchName")

cases = []

# parseInt: white space, signs, radixes, the 0x prefix, where the digits stop,
# and arguments that are not strings.
for args in [["  42px"], ["-0x1F"], ["0x1F", 16], ["1F"], ["z", 36], ["Z", 36], ["10", 1], ["10", 37],
             [""], ["-"], ["+"], ["+7"], [" \t\n\r\f12"], ["0x"], ["0xg"], ["ff", 16], ["FF", 16],
             ["0x10", 10], ["0x10", 0], ["11", 2], ["12", 2], ["2", 2], ["777", 8], ["08"], ["1e3"],
             ["12.9"], ["-12.9"], [12.9], ["123", 0], [" 10", 36], ["10", "16"], ["10", 16.9], ["10", -1],
             ["10", 2.5], [None], ["null", 36], [True], [UNDEF], [], ["2147483647"], ["-2147483648"],
             ["-2147483647"], ["1000000"], [obj(("toString", {"fn": "kStr"}))], ["  -  5"], ["--5"]]:
    cases.append(call("parseInt", *args))

# A conversion that throws ends the function with its exception.
THROWS = {"fn": "throwType"}
cases += [call("parseInt", obj(("toString", THROWS))), call("parseInt", "10", obj(("valueOf", THROWS))),
          call("parseFloat", obj(("toString", THROWS))), call("isNaN", obj(("valueOf", THROWS))),
          call("JSON.parse", obj(("toString", THROWS)))]

# parseFloat: the decimal syntax of the runtime library's reader.
for args in [["3.5e2x"], [".5"], ["abc"], ["  -1.25e-3"], ["+.5"], ["1e"], ["1e+"], ["-0"], ["Infinity"],
             ["-Infinity"], ["+Infinity"], ["1.7976931348623157e308"], ["5e-324"], ["1e-400"], ["12abc"],
             [" \n7.5"], [""], ["."], ["-.e1"], ["0.1e-2"], [42], [None], ["1_000"], ["1.5.5"], [], [UNDEF],
             ["00012"], ["-"], ["e5"]]:
    cases.append(call("parseFloat", *args))

# isNaN and isFinite convert with ToNumber.
for args in [["abc"], [UNDEF], ["12"], ["1e400"], [None], [""], [" "], [{"num": "NaN"}], [{"num": "Infinity"}],
             [{"num": "-Infinity"}], [True], [obj()], [], [3], ["12px"]]:
    cases.append(call("isNaN", *args))
    cases.append(call("isFinite", *args))

# typeof of every kind a script meets; an unset name is undefined.
for value in [1, "s", True, None, UNDEF, MISSING, obj(), {"fn": "k42"}, g("Object"), {"arr": [1]}, {"i32": 3},
              {"i64": "5"}, {"new": [g("Error"), "m"]}]:
    cases.append(op("typeof", value))

# instanceof: the left-hand side first, then the right-hand side's checks in order.
for value, function in [({"arr": []}, g("Array")), (obj(), g("Object")), (obj(), g("Array")), (1, g("Object")),
                        ("s", g("Object")), (obj(), 5), (obj(), obj()), (obj(), None), (obj(), MISSING),
                        (MISSING, 5), (MISSING, MISSING), (obj(), {"fn": "k42"}), (5, {"fn": "k42"}),
                        ({"new": [g("TypeError"), "x"]}, g("TypeError")),
                        ({"new": [g("TypeError"), "x"]}, g("Error")),
                        ({"new": [g("TypeError"), "x"]}, g("RangeError")), (g("Object"), g("Function"))]:
    cases.append(op("instanceof", value, function))

# The global values.
cases += [g("undefined"), g("NaN"), g("Infinity"), {"desc": [g("global"), "NaN"]},
          {"desc": [g("global"), "parseInt"]}]

# JSON.parse where node reads the same values: nesting, repeated names, numbers,
# texts with escapes, white space around the value, arguments that are not strings.
for text in ['{"a":1,"a":2}', '[1,[2,"x"],{"k":"v"}]', '"str"', " 3 ", "2.5", "-1e2", "{}", "[]",
             '"a\\u00e9\\n"', '{"a":{"b":{"c":"d"}}}', "4294967297", '{"x":[]}\n', "12", "-0.5"]:
    cases.append(call("JSON.parse", text))
cases += [call("JSON.parse", 12)]

# JSON.stringify where the text is node's: strings without a slash, words, ints.
for value in ["abc", "", True, False, None, {"i32": 5}, 'q"uote', "back\\slash", "tab\t"]:
    cases.append(call("JSON.stringify", value))
# A number JSON cannot hold is written null, which every JSON reader accepts.
for value in [{"num": "NaN"}, {"num": "Infinity"}, {"num": "-Infinity"}]:
    cases.append(call("JSON.stringify", value))

# The runtime's own rows: (why, expression, the runtime's answer).
rows = [
    ("parseInt wraps in 32 bits: 4294967297 is 1", call("parseInt", "4294967297"), {"num": "1"}),
    ("parseInt wraps in 32 bits: 2147483648 is the smallest int32", call("parseInt", "2147483648"),
     {"num": "-2147483648"}),
    ("parseInt wraps a long number's digits", call("parseInt", "99999999999"), {"num": "1215752191"}),
    ("parseInt does not skip a vertical tab", call("parseInt", "\u000b1"), {"num": "NaN"}),
    ("parseInt skips only the five ASCII white-space bytes", call("parseInt", "\u00a01"), {"num": "NaN"}),
    ("parseInt's result is a 32-bit integer, so -0.5 gives 0", call("parseInt", -0.5), {"num": "0"}),
    ("parseFloat of an overflowing number is NaN", call("parseFloat", "1e999"), {"num": "NaN"}),
    ("parseFloat reads the library's hexadecimal form", call("parseFloat", "0x10"), {"num": "16"}),
    ("parseFloat reads the library's words for infinity in any case", call("parseFloat", "inf"),
     {"num": "Infinity"}),
    ("parseFloat does not skip a vertical tab", call("parseFloat", "\u000b1.5"), {"num": "NaN"}),
    ("The global functions have length 0", {"get": [g("parseInt"), "length"]}, {"num": "0"}),
    ("JSON.parse calls no reviver", call("JSON.parse", "3", {"fn": "k42"}), {"num": "3"}),
    ("typeof of an engine array", op("typeof", [1, 2]), {"str": "[[unknown]]"}),
    ("Function.prototype has no has-instance test",
     op("instanceof", obj(), {"call": [g("Object.getPrototypeOf"), None, g("Function")]}),
     {"throw": "TypeError", "msg": "Trying to find instances of something which isn't a function (1)"}),
    ("The URI functions are not implemented", call("encodeURI", "a b"),
     {"throw": "ReferenceError", "msg": "unimplemented function"}),
    ("The URI functions are not implemented", call("decodeURIComponent", "a%20b"),
     {"throw": "ReferenceError", "msg": "unimplemented function"}),
    ("JSON.parse names where the tokener stopped after a complete value", call("JSON.parse", "1 2"),
     {"throw": "SyntaxError", "msg": "JSON.parse - unexpected non-whitespace character at pos 2 of input"}),
    ("JSON.parse of a text that ends early", call("JSON.parse", "{"),
     {"throw": "SyntaxError", "msg": "JSON.parse - error parsing input data"}),
    ("JSON.parse of no argument reads the text undefined", call("JSON.parse"),
     {"throw": "SyntaxError", "msg": "JSON.parse - unexpected non-whitespace character at pos 0 of input"}),
    ("JSON.parse gives undefined for null and numbers for booleans",
     call("JSON.parse", '{"a":null,"b":true,"c":[1,2.5],"d":false}'),
     {"obj": {"a": {"undef": 0}, "b": {"num": "1"}, "c": {"arr": [{"num": "1"}, {"num": "2.5"}]},
              "d": {"num": "0"}}}),
    ("JSON.parse keeps all 64 bits of an integer past 2^53", call("JSON.parse", "9007199254740993"),
     {"num": "9007199254740993"}),
    ("JSON.stringify writes a number with six decimals", call("JSON.stringify", 3), {"str": "3.000000"}),
    ("JSON.stringify writes a small number with six decimals", call("JSON.stringify", 0.5), {"str": "0.500000"}),
    ("JSON.stringify writes every digit of a large number", call("JSON.stringify", 1e20),
     {"str": "100000000000000000000.000000"}),
    ("JSON.stringify escapes a slash", call("JSON.stringify", "a/b\n"), {"str": "\"a\\/b\\n\""}),
    ("JSON.stringify writes json-c's spaced form", call("JSON.stringify", obj(("a", 1))),
     {"str": "{ \"a\": 1.000000 }"}),
    ("JSON.stringify writes members that JSON cannot hold as null",
     call("JSON.stringify", obj(("a", {"num": "NaN"}), ("b", {"num": "-Infinity"}), ("c", 2))),
     {"str": "{ \"a\": null, \"b\": null, \"c\": 2.000000 }"}),
    ("JSON.stringify writes an empty object spaced", call("JSON.stringify", obj()), {"str": "{ }"}),
    ("JSON.stringify writes undefined as null", call("JSON.stringify", UNDEF), {"str": "null"}),
    ("JSON.stringify ignores a replacer and an indentation", call("JSON.stringify", 3, {"fn": "k42"}, 2),
     {"str": "3.000000"}),
    ("JSON.stringify calls no toJSON: the function is written as a member (one member alone: the order of "
     "several follows their slot ids)",
     call("JSON.stringify", obj(("toJSON", {"fn": "k42"}))), {"str": "{ \"toJSON\": { } }"}),
    ("JSON.stringify writes an array object's elements as named members",
     call("JSON.stringify", {"arr": [1, "x"]}), {"str": "{ \"0\": 1.000000, \"1\": \"x\" }"}),
    ("JSON.stringify writes an engine array as an array", call("JSON.stringify", [1, "x"]),
     {"str": "[ 1.000000, \"x\" ]"}),
    ("JSON.stringify refuses an object that reaches itself",
     {"seq": [{"let": ["cy", obj(("a", 1))]}, {"put": [{"v": "cy"}, "inner", obj(("back", {"v": "cy"}))]},
              call("JSON.stringify", {"v": "cy"})]},
     {"throw": "TypeError", "msg": "JSON.stringify - cyclic object value"}),
    ("A parsed array's elements are enumerable, so a second stringify keeps them",
     call("JSON.stringify", call("JSON.parse", "[1,2]")), {"str": "{ \"0\": 1.000000, \"1\": 2.000000 }"}),
]

here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "cases", "globals.jsonl"), "w") as out:
    for case in cases:
        out.write(json.dumps(case, separators=(",", ":")) + "\n")
with open(os.path.join(here, "cases", "global_rows.jsonl"), "w") as out:
    for why, e, part in rows:
        out.write(json.dumps({"why": why, "e": e, "part": part}, separators=(",", ":")) + "\n")
print(len(cases), "cases,", len(rows), "rows")
