#!/usr/bin/env python3
"""An independent reader of Sprindle's data.win (struct and zlib only, from the data
file's record layouts) and the checks its content must pass.

usage: sprindle_data.py DATA_WIN GAME_JSON"""
import json
import struct
import sys
import zlib


class Image:
    def __init__(self, data):
        self.data = data

    def u32(self, at):
        return struct.unpack_from("<I", self.data, at)[0]

    def i32(self, at):
        return struct.unpack_from("<i", self.data, at)[0]

    def u16(self, at):
        return struct.unpack_from("<H", self.data, at)[0]

    def word(self, record, n):
        return self.u32(record + 4 * n)

    def sword(self, record, n):
        return self.i32(record + 4 * n)

    def text(self, at):
        if at == 0:
            return None
        end = self.data.index(b"\0", at)
        return self.data[at:end].decode("utf-8")

    def pointer_list(self, at):
        count = self.u32(at)
        return [self.u32(at + 4 + 4 * i) for i in range(count)]


def chunks(image):
    assert image.data[:4] == b"FORM", "not a FORM file"
    end = 8 + image.u32(4)
    at = 8
    found = {}
    while at < end:
        tag = image.data[at:at + 4].decode("ascii")
        length = image.u32(at + 4)
        found[tag] = at + 8
        at += 8 + length
    return found


def png_rgba(blob):
    """Decodes an 8-bit RGBA PNG into rows of (r, g, b, a) tuples."""
    assert blob[:8] == b"\x89PNG\r\n\x1a\n"
    at = 8
    idat = b""
    while at < len(blob):
        length = struct.unpack_from(">I", blob, at)[0]
        kind = blob[at + 4:at + 8]
        body = blob[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack_from(">IIBB", body)
            assert depth == 8 and colour == 6, "expected 8-bit RGBA"
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 4
    rows = []
    previous = bytearray(stride)
    pos = 0
    for _ in range(height):
        kind = raw[pos]
        line = bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up = previous[i]
            upleft = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - upleft
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - upleft)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else upleft)) & 255
        rows.append([tuple(line[x * 4:x * 4 + 4]) for x in range(width)])
        previous = line
    return rows


class Game:
    def __init__(self, data):
        self.image = Image(data)
        self.at = chunks(self.image)

    def resource_list(self, tag):
        return self.image.pointer_list(self.at[tag])

    def header(self):
        im, body = self.image, self.at["GEN8"]
        version = im.data[body + 1]
        order_word = 32 if version >= 14 else None
        count = im.word(body, order_word)
        return {"version": version, "major": im.sword(body, 11),
                "rooms": [im.word(body, order_word + 1 + i) for i in range(count)]}

    def option_bits(self):
        im, body = self.image, self.at["OPTN"]
        assert im.sword(body, 0) == -1 and im.word(body, 1) == 2, "expected the newer options layout"
        return im.word(body, 2) | im.word(body, 3) << 32

    def code_names(self):
        return [self.image.text(self.image.word(r, 0)) for r in self.resource_list("CODE")]

    def objects(self):
        im = self.image
        return [{"name": im.text(im.word(r, 0)), "sprite": im.sword(r, 1), "visible": im.word(r, 2),
                 "persistent": im.word(r, 5), "parent": im.sword(r, 6)} for r in self.resource_list("OBJT")]

    def sprites(self, format2=True):
        im = self.image
        result = []
        for r in self.resource_list("SPRT"):
            frames_word = 14
            if im.sword(r, 14) == -1:
                frames_word = 19 if format2 else 17
            count = im.word(r, frames_word)
            entries = [im.word(r, frames_word + 1 + i) for i in range(count)]
            result.append({"name": im.text(im.word(r, 0)), "width": im.word(r, 1), "height": im.word(r, 2),
                           "bbox": (im.sword(r, 3), im.sword(r, 6), im.sword(r, 4), im.sword(r, 5)),
                           "origin": (im.sword(r, 12), im.sword(r, 13)), "entries": entries})
        return result

    def entry(self, at):
        im = self.image
        x, y, w, h = (im.u16(at + 2 * i) for i in range(4))
        return {"x": x, "y": y, "w": w, "h": h, "page": im.u16(at + 20)}

    def page(self, index, format2=True):
        im = self.image
        record = self.resource_list("TXTR")[index]
        blob_at = im.u32(record + (8 if format2 else 4))
        return blob_at

    def sounds(self):
        im = self.image
        return [{"name": im.text(im.word(r, 0)), "flags": im.word(r, 1), "group": im.word(r, 7),
                 "wave": im.sword(r, 8)} for r in self.resource_list("SOND")]

    def shaders(self):
        im = self.image
        return [{"name": im.text(im.word(r, 0)), "vertex": im.text(im.word(r, 2)),
                 "fragment": im.text(im.word(r, 3))} for r in self.resource_list("SHDR")]

    def rooms(self):
        im = self.image
        result = []
        for r in self.resource_list("ROOM"):
            instances = []
            for i in im.pointer_list(im.word(r, 12)):
                instances.append({"x": im.sword(i, 0), "y": im.sword(i, 1), "object": im.sword(i, 2)})
            result.append({"name": im.text(im.word(r, 0)), "width": im.word(r, 2), "height": im.word(r, 3),
                           "code": im.sword(r, 8), "instances": instances})
        return result


def check(data_path, json_path):
    with open(data_path, "rb") as f:
        game = Game(f.read())
    with open(json_path) as f:
        description = json.load(f)
    failures = []

    def expect(condition, text):
        if not condition:
            failures.append(text)

    header = game.header()
    expect(header["major"] >= 2, "a second-format game")
    expect(header["rooms"] == [0, 1, 2, 3, 4], "room order %s" % header["rooms"])
    expect(game.option_bits() & 0x4, "option flag 0x4 (the audio engine) is set")

    objects = game.objects()
    names = [o["name"] for o in objects]
    expect(names == [o["name"] for o in description["objects"]], "the 23 objects in order: %s" % names)
    expect(len(objects) == 23, "23 objects")
    expect([n for n in names if n.startswith("p")] == ["pEnemy"] and names[5] == "pEnemy", "pEnemy is object 5")
    for i in (16, 17, 18, 19):
        expect(objects[i]["parent"] == 5, "%s has pEnemy as its parent" % names[i])
    expect(objects[0]["persistent"] and objects[1]["persistent"], "the controller and transitions are persistent")

    code = game.code_names()
    expect(code == [c["name"] for c in description["code"]] and len(code) == 81, "the 81 code names in order")

    sprites = game.sprites()
    font = sprites[4]
    expect(len(font["entries"]) == 98, "sprite 4 has 98 frames (%d)" % len(font["entries"]))
    entries = [game.entry(e) for e in font["entries"]]
    expect(len({(e["w"], e["h"]) for e in entries}) == 1, "the glyph frames are of one size")
    expect(font["height"] <= 8, "glyphs are at most 8 pixels high")
    expect(sprites[0]["width"] == 16 and sprites[0]["height"] == 16 and sprites[0]["origin"] == (8, 8),
           "the player is 16 x 16 with its origin at the centre")
    expect(len(sprites[0]["entries"]) >= 4, "the player has frame 3")
    pages = {}
    for i, e in enumerate(entries):
        if e["page"] not in pages:
            blob_at = game.page(e["page"])
            pages[e["page"]] = png_rgba(game.image.data[blob_at:])
        rows = pages[e["page"]]
        key = sum(1 for y in range(e["y"], e["y"] + e["h"]) for x in range(e["x"], e["x"] + e["w"])
                  if rows[y][x] == (101, 255, 0, 255))
        expect((key > 0) == (i != 0), "glyph frame %d %s key-colour pixels" % (i, "lacks" if i else "has"))

    sounds = game.sounds()
    expect(len(sounds) == 7, "seven sounds")
    expect([s["flags"] for s in sounds] == [102, 101, 101, 101, 101, 101, 101], "sound flags %s"
           % [s["flags"] for s in sounds])
    expect(all(s["group"] == 0 for s in sounds), "every sound in audio group 0")
    expect(all(s["wave"] >= 0 for s in sounds), "every sound carries its wave")

    shaders = game.shaders()
    expect(len(shaders) >= 1 and shaders[0]["vertex"] and "#version 330" in shaders[0]["vertex"]
           and shaders[0]["fragment"], "shader 0 with its GLSL sources")

    rooms = game.rooms()
    expect(len(rooms) == 5, "five rooms")
    player, wall, goal = names.index("oPlayer"), names.index("oWall"), names.index("oWin")
    wall_sprite = sprites[objects[wall]["sprite"]]
    for index, room in enumerate(rooms):
        players = sum(1 for i in room["instances"] if i["object"] == player)
        expect(players == (1 if index >= 2 else 0), "%s holds %d players" % (room["name"], players))
        for i in room["instances"]:
            if i["object"] != wall:
                continue
            left = i["x"] - wall_sprite["origin"][0] + wall_sprite["bbox"][0]
            top = i["y"] - wall_sprite["origin"][1] + wall_sprite["bbox"][1]
            expect(not (left <= 0 and top <= 0), "%s: a wall's box touches the top-left corner" % room["name"])
        if index >= 2:
            expect(room["width"] > 256 or room["height"] > 144, "%s is larger than the view" % room["name"])
    expect(any(i["object"] == goal for i in rooms[4]["instances"]), "the goal is in the last level")
    expect(rooms[4]["name"] == "rLevel_3" and rooms[4]["code"] == 80, "rLevel_3 runs creation code 80")
    expect(sum(1 for i in rooms[0]["instances"] if i["object"] in (0, 1)) == 2, "the menu places the controller")
    return failures


def main():
    failures = check(sys.argv[1], sys.argv[2])
    for f in failures:
        print("FAIL:", f)
    print("%d passed, %d failed" % (1 if not failures else 0, 1 if failures else 0))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
