#!/usr/bin/env python3
"""Writes game.json, Sprindle's description for gamepack, from the lists below and
the room maps in rooms/. Run it after changing either; its output is checked in.

Room maps: one character per 16-pixel cell (see LEGEND); the map's size is the
room's size. Every level holds exactly one player ('P')."""
import json
import os

HERE = os.path.dirname(os.path.abspath(__file__))
CELL = 16

SCRIPTS = ["savegame_file_write", "savegame_file_load", "savegame_file_load_special",
           "extract_texture_font", "sprite_replace_color", "seconds", "draw_set_text",
           "slide_transitions", "move_player", "fill_list"]

# Objects in registry order: name, events (in code-table order), parent, persistent.
OBJECTS = [
    ("oVariableControl", "Create_0 Alarm_0 Alarm_1 Step_0 Other_4 Draw_72 Draw_77 Draw_64 CleanUp_0 PreCreate_0", None, True),
    ("oTransitions", "Create_0 Step_0 Draw_64 PreCreate_0", None, True),
    ("oCamera", "Create_0 Alarm_0 Step_0 PreCreate_0", None, False),
    ("oMenuMain", "Create_0 Alarm_0 Alarm_1 Step_0 Draw_64 PreCreate_0", None, False),
    ("oScore", "Create_0 Step_0 Draw_64 PreCreate_0", None, False),
    ("pEnemy", "PreCreate_0", None, False),
    ("oMenuwin", "Create_0 PreCreate_0", None, False),
    ("oPlayer", "Create_0 Step_0 Other_0 Other_4 PreCreate_0", None, False),
    ("oWall", "PreCreate_0", None, False),
    ("oSeed", "PreCreate_0", None, False),
    ("oRandGrass", "Create_0 PreCreate_0", None, False),
    ("oPlaceSeed", "Create_0 PreCreate_0", None, False),
    ("oSprout", "Create_0 Alarm_0 PreCreate_0", None, False),
    ("oVine", "PreCreate_0", None, False),
    ("oVineRot", "PreCreate_0", None, False),
    ("oDoor", "Create_0 PreCreate_0", None, False),
    ("oAnt", "Create_0 Step_0 PreCreate_0", "pEnemy", False),
    ("oPepper", "Create_0 Alarm_0 PreCreate_0", "pEnemy", False),
    ("oLocus", "Create_0 Step_0 PreCreate_0", "pEnemy", False),
    ("oProjectile", "Create_0 Step_0 PreCreate_0", "pEnemy", False),
    ("oBush", "PreCreate_0", None, False),
    ("oUltraseed", "Create_0 Step_0 Draw_64 PreCreate_0", None, False),
    ("oWin", "Create_0 Step_0 Draw_64 PreCreate_0", None, False),
]
OBJECT_INDEX = {name: i for i, (name, _, _, _) in enumerate(OBJECTS)}

# Event kind in a code name -> (event type, subtype) of the object's event record.
EVENT_TYPES = {"Create": 0, "Alarm": 2, "Step": 3, "Other": 7, "Draw": 8, "CleanUp": 12, "PreCreate": 14}

ROOM_CODE = "kzl_RoomCC_rLevel_3_0_Create"

# Sprites in registry order: name, frame count, origin. The code names 4 (the
# font), 5 (the cursor) and 10 (the grown sprout's top) by index.
SPRITES = [
    ("sPlayer", 4, 8, 8), ("sWall", 1, 0, 0), ("sSeed", 1, 8, 8), ("sPlaceSeed", 1, 8, 8),
    ("sFont", 98, 0, 0), ("sCursor", 1, 0, 0), ("sAnt", 2, 8, 8), ("sPepper", 1, 8, 8),
    ("sProjectile", 1, 4, 4), ("sLocust", 2, 8, 8), ("sSproutTop", 1, 8, 8), ("sSprout", 1, 8, 8),
    ("sVine", 1, 8, 8), ("sDoor", 1, 8, 8), ("sFriend", 1, 8, 8), ("sMenuWin", 1, 8, 8),
    ("sBush", 1, 8, 8), ("sGrass", 5, 8, 8), ("sUltraseed", 1, 8, 8), ("sVineRot", 1, 8, 8),
]
SPRITE_INDEX = {s[0]: i for i, s in enumerate(SPRITES)}

# Each object's sprite, depth and visibility (walls are drawn by the tile layer).
OBJECT_LOOKS = {
    "oMenuwin": ("sMenuWin", 0), "oPlayer": ("sPlayer", -10), "oWall": ("sWall", 0),
    "oSeed": ("sSeed", 10), "oRandGrass": ("sGrass", 20), "oPlaceSeed": ("sPlaceSeed", 15),
    "oSprout": ("sSprout", 5), "oVine": ("sVine", 6), "oVineRot": ("sVineRot", 6), "oDoor": ("sDoor", 30),
    "oAnt": ("sAnt", 0), "oPepper": ("sPepper", 0), "oLocus": ("sLocust", 0), "oProjectile": ("sProjectile", -5),
    "oBush": ("sBush", 25), "oUltraseed": ("sUltraseed", 10), "oWin": ("sFriend", 0),
}
INVISIBLE = {"oWall"}

# Sounds 0 to 6, all in audio group 0: flags 102 compressed Ogg, 101 plain WAV.
SOUNDS = [
    ("sndMusic", 102, "sounds/music.ogg"), ("sndSilent1", 101, "sounds/silence.wav"),
    ("sndBump", 101, "sounds/bump.wav"), ("sndJump", 101, "sounds/jump.wav"),
    ("sndCursor", 101, "sounds/cursor.wav"), ("sndSilent5", 101, "sounds/silence.wav"),
    ("sndTune", 101, "sounds/tune.wav"),
]

# The tile set: tile 0 empty, 1 ground with grass on top, 2 earth.
TILE_GRASS = 1
TILE_EARTH = 2

# Map characters: the object placed at the cell's top-left (x, y offsets in pixels).
LEGEND = {
    "#": ("oWall", 0, 0),
    "P": ("oPlayer", 8, 8),
    "s": ("oSeed", 8, 8),
    "o": ("oPlaceSeed", 8, 8),
    "a": ("oAnt", 8, 8),
    "p": ("oPepper", 8, 8),
    "l": ("oLocus", 8, 8),
    "D": ("oDoor", 8, 8),
    "W": ("oWin", 8, 8),
    "U": ("oUltraseed", 8, 8),
    "g": ("oRandGrass", 8, 8),
    "b": ("oBush", 8, 8),
}


def code_entries():
    names = ["kzl_Script_" + s for s in SCRIPTS]
    for name, events, _, _ in OBJECTS:
        names += ["kzl_Object_%s_%s" % (name, e) for e in events.split()]
    names.append(ROOM_CODE)
    assert len(names) == 81
    return names


def sprites():
    result = []
    for name, count, x, y in SPRITES:
        record = {"name": name, "frames": ["sprites/%s_%d.png" % (name, i) for i in range(count)],
                  "xOrigin": x, "yOrigin": y}
        # Ants stand on their whole cell: their feet must reach the platform below.
        if name in ("sWall", "sFont", "sCursor", "sAnt"):
            record["bboxMode"] = 1
        result.append(record)
    return result


def objects(code_index):
    result = []
    for name, events, parent, persistent in OBJECTS:
        record = {"name": name}
        if name in OBJECT_LOOKS:
            sprite, depth = OBJECT_LOOKS[name]
            record["sprite"] = SPRITE_INDEX[sprite]
            record["depth"] = depth
        if name in INVISIBLE:
            record["visible"] = False
        if parent:
            record["parent"] = OBJECT_INDEX[parent]
        if persistent:
            record["persistent"] = True
        record["events"] = []
        for e in events.split():
            kind, subtype = e.split("_")
            record["events"].append({"type": EVENT_TYPES[kind], "subtype": int(subtype),
                                     "code": code_index["kzl_Object_%s_%s" % (name, e)]})
        result.append(record)
    return result


class Ids:
    def __init__(self):
        self.next = 100001

    def take(self):
        self.next += 1
        return self.next - 1


def read_map(name):
    with open(os.path.join(HERE, "rooms", name + ".txt")) as f:
        rows = [line.rstrip("\n") for line in f if not line.startswith(";")]
    width = max(len(r) for r in rows)
    return [r.ljust(width) for r in rows]


def placed(rows, ids):
    result = []
    for cy, row in enumerate(rows):
        for cx, ch in enumerate(row):
            if ch in LEGEND:
                obj, dx, dy = LEGEND[ch]
                result.append({"x": cx * CELL + dx, "y": cy * CELL + dy, "object": OBJECT_INDEX[obj],
                               "id": ids.take()})
    return result


# Earth below every level; pits stay open. It was laid so deep that a player standing
# still could not sink through it before a move swept its whole path; it stays, so
# that the rooms (and the goldens drawn from them) keep their shape.
DEEP_ROWS = 60


def deepened(rows):
    bottom = rows[-1]
    return rows + ["".join("#" if ch == "#" else "." for ch in bottom)] * DEEP_ROWS


def deep_walls(rows, ids):
    """One wall per run of solid columns under the map, scaled to cover the run."""
    bottom = rows[-1]
    walls = []
    cx = 0
    while cx < len(bottom):
        if bottom[cx] != "#":
            cx += 1
            continue
        start = cx
        while cx < len(bottom) and bottom[cx] == "#":
            cx += 1
        walls.append({"x": start * CELL, "y": len(rows) * CELL, "object": OBJECT_INDEX["oWall"],
                      "id": ids.take(), "xscale": cx - start, "yscale": DEEP_ROWS})
    return walls


def tile_cells(rows):
    cells = []
    for cy, row in enumerate(rows):
        for cx, ch in enumerate(row):
            if ch != "#":
                cells.append(0)
            else:
                above = rows[cy - 1][cx] if cy > 0 else " "
                cells.append(TILE_EARTH if above == "#" else TILE_GRASS)
    return cells


def room(name, width, height, instances, colour, views=False, code=None, rows=None):
    layers = [{"name": "Instances", "id": 1, "kind": "instances", "depth": 0,
               "instances": [i["id"] for i in instances]}]
    if rows:
        layers.append({"name": "Ground", "id": 2, "kind": "tileMap", "depth": 100,
                       "tileMap": {"tileSet": 0, "width": len(rows[0]), "height": len(rows),
                                   "cells": tile_cells(rows)}})
    record = {"name": name, "width": width, "height": height, "speed": 60, "version": 2,
              "colour": colour, "showColour": True,
              "instances": instances, "layers": layers}
    if views:
        record["viewsEnabled"] = True
        record["views"] = [{"visible": True, "viewWidth": 256, "viewHeight": 144,
                            "portWidth": 1024, "portHeight": 576}]
    if code is not None:
        record["code"] = code
    return record


def rooms(code_index):
    ids = Ids()
    menu = [{"x": 0, "y": 0, "object": OBJECT_INDEX[o], "id": ids.take()}
            for o in ("oVariableControl", "oTransitions", "oMenuMain")]
    menu.append({"x": 200, "y": 104, "object": OBJECT_INDEX["oMenuwin"], "id": ids.take()})
    score = [{"x": 0, "y": 0, "object": OBJECT_INDEX["oScore"], "id": ids.take()}]
    result = [room("rMenu", 256, 144, menu, "0x00CFF8E0"),
              room("rScore", 256, 144, score, "0x00CFF8E0")]
    for n in (1, 2, 3):
        rows = read_map("rLevel_%d" % n)
        # The player makes the level's camera.
        inst = placed(rows, ids) + deep_walls(rows, ids)
        code = code_index[ROOM_CODE] if n == 3 else None
        ground = deepened(rows)
        result.append(room("rLevel_%d" % n, len(rows[0]) * CELL, len(ground) * CELL, inst, "0x00CFF8E0",
                           views=True, code=code, rows=ground))
    return result, ids.next


def main():
    names = code_entries()
    code_index = {n: i for i, n in enumerate(names)}
    room_list, last_id = rooms(code_index)
    game = {
        "header": {"version": 17, "configName": "Default", "projectName": "Sprindle", "displayName": "Sprindle",
                   "gameId": 1, "majorVersion": 2, "windowWidth": 1024, "windowHeight": 576,
                   "windowFlags": ["showCursor"], "lastInstanceId": last_id, "lastTileId": 10000000,
                   "roomOrder": list(range(len(room_list))), "frameRate": 60},
        "options": {"flags": ["showCursor", "audioEngine"]},
        "texturePageSize": 1024,
        "sprites": sprites(),
        "backgrounds": [{"name": "bgGround", "image": "sprites/tiles.png",
                         "tileSet": {"tileWidth": CELL, "tileHeight": CELL, "borderX": 2, "borderY": 2,
                                     "columns": 3, "tileCount": 3,
                                     "frames": [0, 1, 2]}}],
        "sounds": [{"name": n, "flags": f, "file": path, "group": 0} for n, f, path in SOUNDS],
        "shaders": [{"name": "shPassThrough", "vertex": "shaders/passthrough.vsh",
                     "fragment": "shaders/passthrough.fsh",
                     "attributes": ["in_Position", "in_Colour", "in_TextureCoord"]}],
        "code": [{"name": n, "bytecode": [0]} for n in names],
        "scripts": [{"name": s, "code": code_index["kzl_Script_" + s]} for s in SCRIPTS],
        "objects": objects(code_index),
        "rooms": room_list,
    }
    with open(os.path.join(HERE, "game.json"), "w") as f:
        json.dump(game, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
