#!/usr/bin/env python3
"""Reads Sprindle's save file on its own: [0][room][seeds][win][JSON text][0][placeanywhere].

Prints one JSON object: size, format, room, seeds, win, placeanywhere, json_length and times
(the list under "ROOT"), or {"error": ...} for a file that does not have that layout.
"""
import json
import sys


def parse(data):
    if len(data) < 6:
        return {"error": "short", "size": len(data)}
    end = data.find(b"\0", 4)
    if end < 0 or end != len(data) - 2:
        return {"error": "no terminator where the layout puts it", "size": len(data)}
    text = data[4:end].decode("utf-8")
    root = json.loads(text)
    return {
        "size": len(data),
        "format": data[0],
        "room": data[1],
        "seeds": data[2],
        "win": data[3],
        "json_length": len(data[4:end]),
        "keys": sorted(root.keys()),
        "times": root.get("ROOT"),
        "placeanywhere": data[end + 1],
    }


def main():
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    print(json.dumps(parse(data)))


if __name__ == "__main__":
    main()
