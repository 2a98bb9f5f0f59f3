#!/usr/bin/env python3
"""Writes the C source of one test function for every call-site shape of the
native library calls: nt_c<code> for the 62 shapes of up to four numbers or
strings, nt_n<count> and nt_n<count>s for five to sixteen numbers. Each answers
a checksum of what it received (a number arg i adds a * (i + 1), a string arg
adds its length, or 0.5 for a null pointer, times 1000 * (i + 1)); a string
result is "<name>:" and the checksum as %.17g."""
import itertools
import sys


def checksum(kinds):
    terms = []
    for i, kind in enumerate(kinds):
        if kind == "n":
            terms.append(f"a{i} * {i + 1}")
        else:
            terms.append(f"(a{i} ? (double)strlen(a{i}) : 0.5) * {1000 * (i + 1)}")
    return " + ".join(terms) if terms else "0.0"


def function(name, kinds, text):
    params = ", ".join(("double" if k == "n" else "const char*") + f" a{i}" for i, k in enumerate(kinds)) or "void"
    sum_ = checksum(kinds)
    if not text:
        return f"double {name}({params})\n{{\n    return {sum_};\n}}\n"
    return (f"const char* {name}({params})\n{{\n    static char text[64];\n"
            f"    snprintf(text, sizeof text, \"{name}:%.17g\", {sum_});\n    return text;\n}}\n")


def main():
    out = ["/* Made by make_native_sites.py: one function per call-site shape. */",
           "#include <stdio.h>", "#include <string.h>", ""]
    for count in range(5):
        for kinds in itertools.product("ns", repeat=count):
            for text in (False, True):
                code = (2 if text else 1) + sum((1 if k == "n" else 2) * 10 ** (i + 1) for i, k in enumerate(kinds))
                out.append(function(f"nt_c{code}", kinds, text))
    for count in range(5, 17):
        out.append(function(f"nt_n{count}", "n" * count, False))
        out.append(function(f"nt_n{count}s", "n" * count, True))
    with open(sys.argv[1], "w") as f:
        f.write("\n".join(out))


main()
