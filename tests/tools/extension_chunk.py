#!/usr/bin/env python3
"""Reads the "EXTN" chunk of a packed data file with struct alone and compares
every package, file and function record with the manifest it was packed from."""
import json
import struct
import sys

KINDS = {"number": 2, "string": 1}


def main(packed, manifest_path):
    data = open(packed, "rb").read()
    manifest = json.load(open(manifest_path))
    assert data[:4] == b"FORM", "not a FORM file"
    at, body = 8, None
    while at + 8 <= len(data):
        tag, length = data[at:at + 4], struct.unpack_from("<I", data, at + 4)[0]
        if tag == b"EXTN":
            body = at + 8
        at += 8 + length
    assert body is not None, "no EXTN chunk"

    def word(offset):
        return struct.unpack_from("<I", data, offset)[0]

    def signed(offset):
        return struct.unpack_from("<i", data, offset)[0]

    def text(offset):
        ref = word(offset)
        if ref == 0:
            return None
        return data[ref:data.index(b"\0", ref)].decode("utf-8")

    def kind(value, default):
        if value is None:
            return default
        return KINDS.get(value, value)

    packages = manifest.get("extensions", [])
    assert word(body) == len(packages), "package count"
    problems = []
    for p, package in enumerate(packages):
        record = word(body + 4 + 4 * p)
        if package is None:
            if record != 0:
                problems.append(f"package {p} should be empty")
            continue
        for w, key in enumerate(("name", "second", "third")):
            if text(record + 4 * w) != package.get(key):
                problems.append(f"package {p} {key}")
        files = package.get("files", [])
        if signed(record + 12) != len(files):
            problems.append(f"package {p} file count")
        for f, entry in enumerate(files):
            file_record = word(record + 16 + 4 * f)
            if entry is None:
                if file_record != 0:
                    problems.append(f"file {p}.{f} should be empty")
                continue
            for w, key in enumerate(("file", "final", "init")):
                if text(file_record + 4 * w) != entry.get(key):
                    problems.append(f"file {p}.{f} {key}")
            if signed(file_record + 12) != entry.get("kind", 1):
                problems.append(f"file {p}.{f} kind")
            functions = entry.get("functions", [])
            if signed(file_record + 16) != len(functions):
                problems.append(f"file {p}.{f} function count")
            for g, function in enumerate(functions):
                r = word(file_record + 20 + 4 * g)
                arguments = function.get("arguments", [])
                got = (text(r), signed(r + 4), signed(r + 8), signed(r + 12), text(r + 16), signed(r + 20),
                       [signed(r + 24 + 4 * i) for i in range(len(arguments))])
                want = (function["name"], function["id"], function.get("kind", 12), kind(function.get("result"), 2),
                        function.get("external"), len(arguments), [kind(a, 2) for a in arguments])
                if got != want:
                    problems.append(f"function {p}.{f}.{g}: {got} != {want}")
    for problem in problems:
        print(problem)
    print(f"{len(packages)} packages checked, {len(problems)} problems")
    return 1 if problems else 0


sys.exit(main(sys.argv[1], sys.argv[2]))
