#!/usr/bin/env python3
"""The secure map save through callbuiltins: the file read back with Python's
base64 and json, damaged and short files refused, the buffer form round-tripped.

usage: secure_map_test.py CALLBUILTINS
"""
import base64
import json
import os
import re
import subprocess
import sys
import tempfile

TOOL = sys.argv[1]
FAILURES = []


def run(calls, save):
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
        json.dump(calls, f)
        path = f.name
    try:
        out = subprocess.run([TOOL, "-save", save + "/", path], capture_output=True, text=True, check=True)
    finally:
        os.unlink(path)
    results = [json.loads(line) for line in out.stdout.splitlines() if line.startswith('{"call"')]
    assert len(results) == len(calls), out.stdout + out.stderr
    return [r.get("value", r.get("error")) for r in results], out.stderr


def check(what, got, want):
    if got != want:
        FAILURES.append(f"{what}: got {got!r}, want {want!r}")


def split(data):
    key, payload = data[:80], data[80:]
    if not re.fullmatch(rb"[0-9a-f]{80}", key):
        FAILURES.append(f"header is not 80 lower-case hex digits: {key!r}")
    if not re.fullmatch(rb"[A-Za-z0-9+/]*={0,2}", payload):
        FAILURES.append(f"payload is not plain base64: {payload[:60]!r}")
    decoded = base64.b64decode(payload)
    if not decoded.endswith(b"\0"):
        FAILURES.append(f"payload lacks its zero byte: {decoded!r}")
    return key, decoded[:-1]


with tempfile.TemporaryDirectory() as save:
    m = {"$": 0}
    results, console = run([
        ["ds_map_create"],
        ["ds_map_add", m, "name", "Sprindle \u00e9"],
        ["ds_map_add", m, "seeds", 12],
        ["ds_map_add", m, "won", 1],
        ["ds_map_secure_save", m, "first.dat"],
        ["ds_map_secure_save", -1, "empty.dat"],
        ["ds_map_secure_save", m, "sub/second.dat"],
    ], save)
    check("save result", results[4], 0)
    check("save of no map", results[5], 0)
    first = open(os.path.join(save, "first.dat"), "rb").read()
    key, text = split(first)
    check("payload", json.loads(text), {"name": "Sprindle \u00e9", "seeds": 12, "won": 1})
    check("no-map payload", split(open(os.path.join(save, "empty.dat"), "rb").read())[1], b"{ }")
    second = open(os.path.join(save, "sub", "second.dat"), "rb").read()
    check("one key per machine", second[:80], key)

    damaged = bytearray(first)
    damaged[17] = ord("0") if damaged[17] != ord("0") else ord("1")
    open(os.path.join(save, "damaged.dat"), "wb").write(damaged)
    open(os.path.join(save, "short.dat"), "wb").write(first[:79])
    open(os.path.join(save, "header_only.dat"), "wb").write(first[:80])
    open(os.path.join(save, "bad_json.dat"), "wb").write(key + base64.b64encode(b"{ not json\0"))

    loaded = {"$": 0}
    results, console = run([
        ["ds_map_secure_load", "first.dat"],
        ["ds_map_find_value", loaded, "name"],
        ["ds_map_find_value", loaded, "seeds"],
        ["ds_map_size", loaded],
        ["ds_map_secure_load", "damaged.dat"],
        ["ds_map_secure_load", "short.dat"],
        ["ds_map_secure_load", "missing.dat"],
        ["ds_map_secure_load", "header_only.dat"],
        ["ds_map_secure_load", "bad_json.dat"],
        ["ds_map_secure_load", "empty.dat"],
        ["ds_map_size", {"$": 9}],
        ["buffer_create", 16, 1, 1],
        ["ds_map_secure_save_buffer", loaded, {"$": 11}],
        ["buffer_tell", {"$": 11}],
        ["buffer_seek", {"$": 11}, 0, 0],
        ["ds_map_secure_load_buffer", {"$": 11}],
        ["ds_map_find_value", {"$": 15}, "name"],
        ["ds_map_secure_load_buffer", 4567],
        ["buffer_seek", {"$": 11}, 0, 1],
        ["ds_map_secure_load_buffer", {"$": 11}],
        ["ds_map_secure_save_buffer", loaded, 4567],
    ], save)
    check("loaded name", results[1], "Sprindle \u00e9")
    check("loaded seeds", results[2], 12)
    check("loaded size", results[3], 3)
    check("changed header byte", results[4], -1)
    check("short file", results[5], -1)
    check("missing file", results[6], -1)
    check("header without payload", results[7], -1)
    check("payload that is no JSON", results[8], -1)
    check("no-map file loads as an empty map", results[10], 0)
    check("buffer text length", results[13], len(first))
    check("buffer round trip", results[16], "Sprindle \u00e9")
    check("bad buffer index", results[17], -1)
    check("buffer read from a short position", results[19], -1)
    # Loads fail quietly; only the buffer layer reports a write to a bad index.
    check("save into a bad buffer", results[20], "Illegal Buffer Index 4567")
    # Every run ends with the Steam shutdown's report; nothing else may be written.
    check("console", [line for line in console.splitlines()
                      if line.strip() and line != "Not shutting down steam as it is not initialised"], [])

for failure in FAILURES:
    print(failure)
print(f"{len(FAILURES)} failures")
sys.exit(1 if FAILURES else 0)
