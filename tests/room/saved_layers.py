#!/usr/bin/env python3
"""Writes the saved-game layer records of a packed room from its description, on
its own: the layers of the running room (elements in the order the room shows
them: tiles then sprites, each in record order), in the ids asked for."""
import json
import struct
import sys


def colour(word, default=0xFFFFFFFF):
    if word is None:
        return default
    return int(word, 16) if isinstance(word, str) else int(word)


def text(name):
    return (name or "").encode() + b"\0"


def layer_record(layer):
    out = bytearray()
    out += struct.pack("<i", layer["id"]) + text(layer.get("name"))
    out += struct.pack("<iffffiiiii", layer.get("depth", 0), layer.get("x", 0.0), layer.get("y", 0.0),
                       layer.get("hspeed", 0.0), layer.get("vspeed", 0.0), 1 if layer.get("visible", True) else 0,
                       0, -1, -1, -1)
    kind = layer["kind"]
    if kind == "background":
        b = layer["background"]
        c = colour(b.get("colour"))
        out += struct.pack("<i", 1)
        out += struct.pack("<iiiiiffiifffi", int(b.get("visible", True)), int(b.get("foreground", False)),
                           b.get("sprite", -1), int(b.get("htiled", False)), int(b.get("vtiled", False)), 1.0, 1.0,
                           int(b.get("stretch", False)), c & 0xFFFFFF, (c >> 24) / 255.0, b.get("imageIndex", 0.0),
                           b.get("imageSpeed", 1.0), b.get("speedType", 0))
    else:
        out += struct.pack("<i", 0)
    if kind == "tileMap":
        m = layer["tileMap"]
        out += struct.pack("<i", 1) + struct.pack("<i", m["tileSet"]) + text(layer.get("name"))
        out += struct.pack("<ffiif", 0.0, 0.0, m["width"], m["height"], 0.0)
        out += struct.pack("<%dI" % len(m["cells"]), *m["cells"]) + struct.pack("<I", 0x7FFFFFFF)
    else:
        out += struct.pack("<i", 0)
    sprites = layer.get("sprites", []) if kind == "assets" else []
    out += struct.pack("<i", len(sprites))
    for s in sprites:
        c = colour(s.get("colour"))
        out += struct.pack("<ififffIfff", s.get("sprite", 0), s.get("imageSpeed", 1.0), s.get("speedType", 0),
                           s.get("xscale", 1.0), s.get("yscale", 1.0), s.get("angle", 0.0), c & 0xFFFFFF,
                           (c >> 24) / 255.0, s.get("x", 0), s.get("y", 0))
    tiles = layer.get("tiles", []) if kind == "assets" else []
    out += struct.pack("<i", len(tiles))
    for t in tiles:
        c = colour(t.get("colour"))
        out += struct.pack("<iiffiifffIfii", 1, t.get("background", 0), t.get("x", 0), t.get("y", 0),
                           t.get("width", 0), t.get("height", 0), t.get("xscale", 1.0), t.get("yscale", 1.0), 0.0,
                           c & 0xFFFFFF, (c >> 24) / 255.0, t.get("left", 0), t.get("top", 0))
    return bytes(out)


def main():
    game, room_index, out_path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    ids = [int(i) for i in sys.argv[4].split(",")]
    room = json.load(open(game))["rooms"][room_index]
    layers = {layer["id"]: layer for layer in room["layers"]}
    with open(out_path, "wb") as f:
        for i in ids:
            f.write(layer_record(layers[i]))


if __name__ == "__main__":
    main()
