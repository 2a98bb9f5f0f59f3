#!/usr/bin/env python3
"""Writes cases/strings.jsonl (answers from script_oracle.js in strings.node.jsonl)
and cases/string_rows.jsonl (the runtime's own answers where node differs):

    python3 tests/script/gen_string_cases.py
    node tests/script/script_oracle.js tests/script/cases/strings.jsonl \\
        > tests/script/cases/strings.node.jsonl
    node tests/script/script_oracle.js --part tests/script/cases/string_rows.jsonl \\
        > tests/script/cases/string_rows.node.jsonl

The method table runs on ASCII and BMP texts; the pattern table on ASCII
subjects only, where bytes and UTF-16 units are the same positions.
"""
import json
import os

UNDEF = {"undef": 0}
NAN = {"num": "NaN"}
INF = {"num": "Infinity"}


def method(text, name, *args):
    """text.name(args), with this the String object of text."""
    return {"call": [{"get": [text, name]}, {"op": ["ToObject", text]}, *args]}


def on(value, name, *args):
    """value.name(args) for a value held in a variable."""
    return {"call": [{"get": [value, name]}, value, *args]}


def regexp(*args):
    return {"new": [{"g": "RegExp"}, *args]}


def v(name):
    return {"v": name}


TEXTS = [
    "hello, World",
    "",
    "h\u00e9llo \u00f1and\u00fa \u00c0\u00c9\u00ce\u00d5\u00dc \u00ff",
    "\u03a9\u03bc\u03ad\u03b3\u03b1 \u03b1\u03b2\u03b3 \u0394\u0395\u0396",
    "\u041f\u0440\u0438\u0432\u0435\u0442 \u043c\u0438\u0440 \u0401\u0451",
    "\u13e3\u13b3\u13a9 \uab70\uab71\uab72 \u13f5",
    "a\u20acb\U0001F600c",
]

POSITIONS = [0, 1, 3, -1, 5, 100, 1.7, -0.5, NAN, INF, "2", UNDEF, True]


def method_table(lines):
    for t in TEXTS:
        lines.append({"get": [t, "length"]})
        for p in POSITIONS:
            lines.append(method(t, "charAt", p))
        for p in [0, 1, 2, 3, 4, 7, 1.9]:
            if p < len(t.encode("utf-16-le")) // 2:
                lines.append(method(t, "charCodeAt", p))
        lines.append(method(t, "charAt"))
        if t:
            lines.append(method(t, "charCodeAt"))
        lines.append(method(t, "concat", "+", 1, True, UNDEF, None))
        lines.append(method(t, "concat"))
        for s in ["l", "", t[2:4], "zz", t[-2:]]:
            lines.append(method(t, "indexOf", s))
            for p in [0, 2, -3, 50, NAN, INF]:
                lines.append(method(t, "indexOf", s, p))
                # lastIndexOf reads NaN as 0 and finds nothing from a negative position (rows apart).
                if p != NAN and p != -3:
                    lines.append(method(t, "lastIndexOf", s, p))
            lines.append(method(t, "lastIndexOf", s))
        for a, b in [(0, 3), (2, None), (-3, None), (-4, -1), (3, 1), (1, 100), (NAN, 2), (-100, 2), (0, INF),
                     (1, UNDEF), (UNDEF, UNDEF), ("1", "4")]:
            args = [a] if b is None else [a, b]
            lines.append(method(t, "slice", *args))
            lines.append(method(t, "substring", *args))
        lines.append(method(t, "slice"))
        lines.append(method(t, "substring"))
        lines.append(method(t, "toLowerCase"))
        lines.append(method(t, "toUpperCase"))
        lines.append(method(t, "trim"))
        lines.append(method(" \t\n\r\f\u00a0\u2028\u2029" + t + " \u2029\n", "trim"))
        lines.append(method(t, "toString"))
        lines.append(method(t, "valueOf"))
        if len(t) >= 2:
            lines.append({"get": [t, "0"]})
            lines.append({"get": [t, "1"]})
        lines.append({"get": [t, "01"]})
        lines.append({"get": [t, "-1"]})
        lines.append({"get": [t, "+1"]})
        lines.append({"unordered": {"forin": {"op": ["ToObject", t]}}})
        lines.append({"desc": [{"op": ["ToObject", t]}, "length"]})
    lines.append({"desc": [{"op": ["ToObject", "ab"]}, "1"]})
    lines.append({"canput": [{"op": ["ToObject", "ab"]}, "1"]})
    # The constructor and fromCharCode.
    for args in [[], ["abc"], [12.5], [True], [None], [UNDEF], [{"obj": []}]]:
        lines.append({"call": [{"g": "String"}, None, *args]})
        lines.append({"get": [{"new": [{"g": "String"}, *args]}, "length"]})
    lines.append({"unordered": {"forin": {"new": [{"g": "String"}, "h\u00e9llo"]}}})
    for args in [[72, 105], [0xD83D, 0xDE00], [0xE9, 0x20AC], [0xDE00], [0xE000], [127], [65 + 65536], [-65471],
                 ["66", 67.9], [0xD83D]]:
        lines.append({"call": [{"g": "String.fromCharCode"}, None, *args]})
    lines.append({"get": [{"g": "String.fromCharCode"}, "length"]})
    lines.append({"get": [{"g": "String"}, "length"]})
    for name, length in [("charAt", 1), ("slice", 2), ("replace", 2), ("split", 2), ("trim", 0), ("concat", 1)]:
        lines.append({"get": [{"get": ["x", name]}, "length"]})
    lines.append({"call": [{"get": ["x", "concat"]}, {"obj": [["toString", {"fn": "kStr"}]]}, "!"]})
    lines.append({"call": [{"get": ["x", "toString"]}, {"obj": []}]})
    lines.append({"call": [{"get": ["x", "valueOf"]}, {"new": [{"g": "Number"}, 1]}]})


SUBJECTS = ["abcabc", "", "aXbXXc", "x1y22z333", "one two  three", "a,b,,c", "aaa"]
PATTERNS = [("b", ""), ("b", "g"), ("(b)(c)", ""), ("(b)(c)", "g"), ("x*", "g"), ("x*", ""), ("X+", "g"),
            ("(\\d)", "g"), ("\\d+", ""), ("^a", "gm"), ("B", "gi"), ("(a)|(b)", ""), ("(z)?c", "g"),
            ("\\s+", "g"), ("", "g"), ("c$", ""), ("[ac]", "g")]
REPLACEMENTS = ["[$&]", "<$`|$'>", "$$", "$", "$x", "-", "$1", "$2$1", "$&$&"]


def pattern_table(lines):
    for source, flags in PATTERNS:
        for s in SUBJECTS:
            lines.append({"let": ["re", regexp(source, flags)]})
            lines.append(on(regexp(source, flags), "test", s))
            lines.append({"let": ["r", on(v("re"), "exec", s)]})
            if "(" not in source and "g" in flags:
                lines.append({"get": [v("re"), "lastIndex"]})
            lines.append({"seq": [{"v": "r"}]})
            lines.append(method(s, "match", v("re")))
            lines.append(method(s, "search", v("re")))
            for r in REPLACEMENTS:
                if ("$1" in r and "(" not in source) or ("$2" in r and source.count("(") < 2):
                    continue
                lines.append(method(s, "replace", regexp(source, flags), r))
            lines.append(method(s, "replace", regexp(source, flags), {"fn": "kStr"}))
            # A capture that did not take part is no argument and no element (rows apart).
            optional = source in ("(a)|(b)", "(z)?c")
            if not optional:
                lines.append(method(s, "replace", regexp(source, flags), {"fn": "argc"}))
            if (flags == "" or flags == "g") and not optional:
                lines.append(method(s, "split", regexp(source)))
                for limit in [0, 1, 2, 3]:
                    lines.append(method(s, "split", regexp(source), limit))
    # exec's result beyond its elements.
    lines.append({"let": ["r", on(regexp("b(c)"), "exec", "abcd")]})
    lines.append({"get": [v("r"), "index"]})
    lines.append({"get": [v("r"), "input"]})
    lines.append({"get": [v("r"), "length"]})
    lines.append({"seq": [{"let": ["q", regexp("(a)(b)?", "g")]}, on(v("q"), "exec", "ab"),
                          {"get": [v("q"), "lastIndex"]}]})
    lines.append(on(regexp("(a)|(b)"), "exec", "a"))
    # Global exec walks on through lastIndex.
    lines.append({"let": ["g", regexp("a", "g")]})
    for _ in range(4):
        lines.append(on(v("g"), "exec", "xaya"))
        lines.append({"get": [v("g"), "lastIndex"]})
    # The properties of a RegExp and what copying one keeps.
    for args in [["a", "gim"], ["a+"], [regexp("q", "gi")], [5], [None, "m"]]:
        lines.append({"let": ["re", regexp(*args)]})
        for name in ["source", "global", "ignoreCase", "multiline", "lastIndex"]:
            lines.append({"get": [v("re"), name]})
        lines.append(on(v("re"), "toString"))
    lines.append({"call": [{"g": "RegExp"}, None, "a", "g"]})
    lines.append({"get": [{"g": "RegExp"}, "length"]})
    lines.append({"call": [{"get": [regexp("a"), "exec"]}, {"obj": []}, "a"]})
    lines.append({"call": [{"get": [regexp("a"), "test"]}, {"obj": []}, "a"]})
    # Plain-text replace and split.
    for s, p, r in [("aaa", "a", "$&$&"), ("abc", "b", "<$`|$'>"), ("abc", "b", "$1"), ("abc", "b", "$$"),
                    ("abc", "b", "$"), ("abc", "b", "$x"), ("abc", "z", "y"), ("abc", "", "-"), ("a.b.c", ".", "!"),
                    ("abcabc", "bc", "$'"), ("abc", 1, 2), ("a1b1", 1, UNDEF), ("anullb", None, "!")]:
        lines.append(method(s, "replace", p, r))
    lines.append(method("abcb", "replace", "b", {"fn": "argc"}))
    lines.append(method("abcb", "replace", "b", {"fn": "kStr"}))
    lines.append(method("abc", "replace"))
    for s, args in [("a,b,,c", [","]), ("", [","]), ("", [""]), ("abc", ["", 2]), ("abc", []), ("a,b", [",", 0]),
                    ("a,b,c", [",", 2]), ("a,b,c", [",", -1]), ("a,b,c", [",", UNDEF]), ("abc", ["abc"]),
                    ("abcabc", ["bc"]), ("a1b1c", [1]), ("a,b,c", [",", 4294967297]), ("abc", [""])]:
        lines.append(method(s, "split", *args))
    lines.append(method("x1y", "split", regexp("(\\d)")))
    lines.append(method("ax1b", "split", regexp("x(\\d)")))
    lines.append(method("", "split", regexp("x")))
    lines.append(method("", "split", regexp("x*")))
    lines.append(method("a1b2c3", "split", regexp("(\\d)"), 3))
    lines.append(method("abc", "match", "b"))
    lines.append(method("abc", "match", "z"))
    lines.append(method("abc", "search", "c"))
    lines.append(method("abc", "search", UNDEF))
    lines.append(method("h\u00e9llo", "indexOf", "l"))


# The runtime's own rules: (why, expression, its answer).
ROWS = [
    ("charCodeAt out of range answers 0, not NaN", method("abc", "charCodeAt", 5), {"num": "0"}),
    ("charCodeAt before the start answers 0", method("abc", "charCodeAt", -1), {"num": "0"}),
    ("fromCharCode ends the text at a zero unit", {"call": [{"g": "String.fromCharCode"}, None, 65, 0, 66]},
     {"str": "A"}),
    ("a high surrogate before a letter vanishes",
     {"get": [{"call": [{"g": "String.fromCharCode"}, None, 0xD83D, 65]}, "length"]}, {"num": "1"}),
    ("fromCharCode of 0 alone is the empty string", {"call": [{"g": "String.fromCharCode"}, None, 0]},
     {"str": ""}),
    ("fromCharCode of NaN ends the text", {"call": [{"g": "String.fromCharCode"}, None, 66, NAN, 67]},
     {"str": "B"}),
    ("lastIndexOf from a negative position finds nothing", method("abc", "lastIndexOf", "a", -5), {"num": "-1"}),
    ("lastIndexOf of the empty string from a negative position is -1", method("abc", "lastIndexOf", "", -1),
     {"num": "-1"}),
    ("trim keeps a leading vertical tab and what follows it", method("\u000b x ", "trim"), {"str": "\u000b x"}),
    ("trim keeps U+FEFF", method("\ufeffx\ufeff", "trim"), {"str": "\ufeffx\ufeff"}),
    ("trim keeps U+3000", method("\u3000x ", "trim"), {"str": "\u3000x"}),
    ("localeCompare of A and a is by bytes", method("A", "localeCompare", "a"), {"num": "-1"}),
    ("localeCompare of a and B is by bytes", method("a", "localeCompare", "B"), {"num": "1"}),
    ("localeCompare of e-acute and z is by bytes", method("\u00e9", "localeCompare", "z"), {"num": "1"}),
    ("toLocaleLowerCase is unimplemented", method("A", "toLocaleLowerCase"),
     {"throw": "ReferenceError", "msg": "unimplemented function"}),
    ("toLocaleUpperCase is unimplemented", method("a", "toLocaleUpperCase"),
     {"throw": "ReferenceError", "msg": "unimplemented function"}),
    ("upper case is the simple mapping: sharp s stays", method("\u00df", "toUpperCase"), {"str": "\u00df"}),
    ("lower case is the simple mapping: dotted capital I gives i", method("\u0130", "toLowerCase"), {"str": "i"}),
    ("lower case has no final-sigma rule", method("\u0391\u03a3", "toLowerCase"), {"str": "\u03b1\u03c3"}),
    ("U+026A has no upper case in Unicode 8.0", method("\u026a", "toUpperCase"), {"str": "\u026a"}),
    ("U+A7AE has no lower case in Unicode 8.0", method("\ua7ae", "toLowerCase"), {"str": "\ua7ae"}),
    ("Georgian letters have no upper case in Unicode 8.0", method("\u10d0", "toUpperCase"), {"str": "\u10d0"}),
    ("an index past the end reads undefined on the String object", {"get": ["abc", "5"]}, {"undef": 0}),
    ("String.prototype.toString refuses String.prototype itself",
     {"call": [{"get": ["x", "toString"]}, {"call": [{"g": "Object.getPrototypeOf"}, None, {"op": ["ToObject", "x"]}]}]},
     {"throw": "TypeError", "msg": "NoMessage"}),
    ("search counts bytes: l in h, e-acute, l, l, o is at 3", method("h\u00e9llo", "search", regexp("l")),
     {"num": "3"}),
    ("match index counts bytes", {"get": [method("h\u00e9llo", "match", regexp("l")), "index"]}, {"num": "3"}),
    ("replace drops a capture the match does not have", method("abc", "replace", regexp("(b)"), "[$5]"),
     {"str": "a[]c"}),
    ("$0 names the whole match", method("abc", "replace", regexp("b"), "[$0]"), {"str": "a[b]c"}),
    ("exec sets lastIndex to the end of the last capture that took part",
     {"seq": [{"let": ["q", regexp("(a)(x)?b", "g")]}, on(v("q"), "exec", "ab"), {"get": [v("q"), "lastIndex"]}]},
     {"num": "1"}),
    ("exec sets lastIndex also when the pattern is not global",
     {"seq": [{"let": ["q", regexp("b")]}, on(v("q"), "exec", "abc"), {"get": [v("q"), "lastIndex"]}]},
     {"num": "2"}),
    ("toString does not escape a slash", on(regexp("a/b", "mig"), "toString"), {"str": "/a/b/gim"}),
    ("split without a separator and limit 0 keeps the whole text", method("abc", "split", UNDEF, 0),
     {"arr": [{"str": "abc"}]}),
    ("split at the empty string splits bytes", method("h\u00e9", "split", ""),
     {"arr": [{"str": "h"}, {"str": "\u00c3"}, {"str": "\u00a9"}]}),
    ("split at a pattern never matches at the end of the text", method("ab", "split", regexp("$")),
     {"arr": [{"str": "ab"}, {"str": ""}]}),
    ("RegExp.prototype.exec on RegExp.prototype itself finds nothing",
     {"call": [{"get": [regexp("a"), "exec"]}, {"call": [{"g": "Object.getPrototypeOf"}, None, regexp("a")]}, "a"]},
     {"null": 0}),
    ("split stores only the captures the match reported", method("a1b2c3", "split", regexp("(\\d)(z)?")),
     {"arr": [{"str": "a"}, {"str": "1"}, {"str": "b"}, {"str": "2"}, {"str": "c"}, {"str": "3"}, {"str": ""}]}),
    ("test leaves a lastIndex beyond the text as it is",
     {"seq": [{"let": ["q", regexp("a", "g")]}, {"put": [v("q"), "lastIndex", 9]}, on(v("q"), "test", "xaya"),
              {"get": [v("q"), "lastIndex"]}]}, {"num": "9"}),
    ("source of a RegExp made without a pattern is empty", {"get": [regexp(), "source"]}, {"str": ""}),
    ("source is an own property of the RegExp", {"desc": [regexp("a"), "source"]},
     {"obj": {"configurable": {"bool": False}, "enumerable": {"bool": False}, "value": {"str": "a"},
              "writable": {"bool": False}}}),
    ("RegExp.prototype.toString refuses an object that is no RegExp",
     {"call": [{"get": [regexp("a"), "toString"]}, {"obj": []}]}, {"throw": "TypeError", "msg": "NoMessage"}),

    ("lastIndexOf reads a NaN position as 0", method("abcabc", "lastIndexOf", "c", NAN), {"num": "-1"}),
    ("charCodeAt of the empty text answers 0", method("", "charCodeAt", 0), {"num": "0"}),
    ("index 0 of the empty text reads undefined", {"get": ["", "0"]}, {"undef": 0}),
    ("a replacement function gets only the captures the match reported",
     method("abc", "replace", regexp("(a)|(b)"), {"fn": "argc"}), {"str": "4bc"}),
    ("split stores a reported capture that did not take part as the empty string",
     method("ab", "split", regexp("(a)|(b)")),
     {"arr": [{"str": ""}, {"str": "a"}, {"str": ""}, {"str": ""}, {"str": "b"}, {"str": ""}]}),
    ("exec gives a reported capture that did not take part as the empty string",
     on(regexp("(a)|(b)"), "exec", "b"), {"arr": [{"str": "b"}, {"str": ""}, {"str": "b"}]}),
    ("a global match whose last capture ends before its search start still moves on",
     method("axb", "match", regexp("(?<=(a)x)b", "g")), {"arr": [{"str": "b"}, {"str": "b"}, {"str": "b"}]}),
    ("a global replacement whose last capture ends before its search start still ends",
     method("axb", "replace", regexp("(?<=(a)x)b", "g"), "-"), {"str": "ax---"}),
]


def main():
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "cases")
    lines = []
    method_table(lines)
    pattern_table(lines)
    with open(os.path.join(here, "strings.jsonl"), "w", encoding="utf-8") as out:
        for line in lines:
            out.write(json.dumps(line, ensure_ascii=False) + "\n")
    with open(os.path.join(here, "string_rows.jsonl"), "w", encoding="utf-8") as out:
        for why, e, part in ROWS:
            out.write(json.dumps({"why": why, "e": e, "part": part}, ensure_ascii=False) + "\n")


if __name__ == "__main__":
    main()
