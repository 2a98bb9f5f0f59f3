#!/usr/bin/env python3
"""Reads a game-state save file written by game_save and prints its state as JSON.

Written from the stream's tables alone (it never runs the engine), so a test can
hold what the runner saved against what it reports. Every item is little-endian;
the reader fails when the stream ends early or leaves bytes over.
usage: game_save_reader.py FILE
"""
import json
import struct
import sys

VERSION = 852
UNSET = 0xFFFFFF


class Stream:
    def __init__(self, data):
        self.data = data
        self.at = 0

    def take(self, fmt):
        size = struct.calcsize(fmt)
        if self.at + size > len(self.data):
            raise ValueError(f"the stream ends at {len(self.data)} inside an item at {self.at}")
        value = struct.unpack_from(fmt, self.data, self.at)[0]
        self.at += size
        return value

    def s16(self):
        return self.take("<h")

    def s32(self):
        return self.take("<i")

    def u32(self):
        return self.take("<I")

    def u64(self):
        return self.take("<Q")

    def f32(self):
        return self.take("<f")

    def f64(self):
        return self.take("<d")

    def flag(self):
        return self.s32() > 0.5

    def string(self):
        end = self.data.find(b"\0", self.at)
        if end < 0:
            raise ValueError(f"a string at {self.at} has no end")
        text = self.data[self.at:end].decode("utf-8")
        self.at = end + 1
        return text

    def value(self):
        kind = self.s32()
        if kind in (0, 13):
            return {"kind": kind, "value": self.f64()}
        if kind == 1:
            return {"kind": kind, "value": self.string()}
        if kind == 2:
            rows = []
            for _ in range(self.s32()):
                rows.append([self.value() for _ in range(self.s32())])
            return {"kind": kind, "value": rows}
        if kind in (3, 10):
            return {"kind": kind, "value": self.u64()}
        if kind == 7:
            return {"kind": kind, "value": self.s32()}
        return {"kind": kind & 0xFFFFFF}


def read_globals(s):
    version = s.s32()
    if version != VERSION:
        raise ValueError(f"version {version}")
    names = ["game_id", "room", "pending_room_change", "transition_kind", "score"]
    g = {name: s.s32() for name in names}
    g["show_score"] = s.flag()
    g["show_score_set"] = s.flag()
    g["caption_score"] = s.string()
    g["lives"] = s.s32()
    g["show_lives"] = s.flag()
    g["caption_lives"] = s.string()
    g["health"] = s.f64()
    g["show_health"] = s.flag()
    g["caption_health"] = s.string()
    g["cursor_sprite"] = s.s32()
    g["frame_counter"] = s.s32()
    g["draw_enabled"] = s.flag()
    return g


def read_global_variables(s):
    values = [s.value() for _ in range(s.s32())]
    flags = [s.s32() for _ in range(s.s32())]
    return {"values": values, "flag_count": len(flags), "flags_set": sum(1 for f in flags if f > 0.5)}


def read_cameras(s):
    cameras = []
    for _ in range(s.s32()):
        if not s.flag():
            continue
        camera = {"id": s.s32()}
        camera["matrices"] = [s.f32() for _ in range(96)]
        camera["view"] = [s.f32() for _ in range(4)]
        camera["speed"] = [s.f32(), s.f32()]
        camera["border"] = [s.f32(), s.f32()]
        camera["angle"] = s.f32()
        camera["target"] = s.s32()
        camera["scripts"] = [s.s32() for _ in range(3)]
        camera["ortho"] = s.flag()
        camera["rebuild"] = s.flag()
        cameras.append(camera)
    return cameras


def read_background(s):
    keys = [("visible", "flag"), ("foreground", "flag"), ("index", "s32"), ("x", "f32"), ("y", "f32"),
            ("htiled", "flag"), ("vtiled", "flag"), ("hspeed", "f32"), ("vspeed", "f32"), ("xscale", "f32"),
            ("yscale", "f32"), ("blend", "s32"), ("alpha", "f32")]
    return {k: getattr(s, t)() for k, t in keys}


def read_view(s):
    view = {"visible": s.flag(), "view": [s.s32() for _ in range(4)], "port": [s.s32() for _ in range(4)],
            "angle": s.f32()}
    for k in ("border_h", "border_v", "speed_h", "speed_v", "object", "surface", "camera"):
        view[k] = s.s32()
    return view


def read_tile(s):
    keys = [("x", "f32"), ("y", "f32"), ("background", "s32"), ("left", "s32"), ("top", "s32"),
            ("width", "s32"), ("height", "s32"), ("depth", "f32"), ("id", "s32"), ("xscale", "f32"),
            ("yscale", "f32"), ("blend", "s32"), ("alpha", "f32"), ("visible", "flag")]
    return {k: getattr(s, t)() for k, t in keys}


def read_layer(s):
    layer = {"id": s.s32(), "name": s.string(), "depth": s.s32(), "x": s.f32(), "y": s.f32(),
             "hspeed": s.f32(), "vspeed": s.f32(), "visible": s.flag(), "dynamic": s.flag(),
             "scripts": [s.s32(), s.s32()], "shader": s.s32()}
    layer["backgrounds"] = []
    for _ in range(s.s32()):
        keys = [("visible", "flag"), ("foreground", "flag"), ("sprite", "s32"), ("htiled", "flag"),
                ("vtiled", "flag"), ("xscale", "f32"), ("yscale", "f32"), ("stretch", "flag"), ("blend", "s32"),
                ("alpha", "f32"), ("image_index", "f32"), ("image_speed", "f32"), ("speed_type", "s32")]
        layer["backgrounds"].append({k: getattr(s, t)() for k, t in keys})
    layer["tilemaps"] = []
    for _ in range(s.s32()):
        m = {"tileset": s.s32(), "name": s.string(), "x": s.f32(), "y": s.f32(), "width": s.s32(),
             "height": s.s32(), "frame": s.f32()}
        m["cells"] = [s.u32() for _ in range(m["width"] * m["height"])]
        m["mask"] = s.u32()
        layer["tilemaps"].append(m)
    layer["sprites"] = []
    for _ in range(s.s32()):
        keys = [("sprite", "s32"), ("image_speed", "f32"), ("speed_type", "s32"), ("xscale", "f32"),
                ("yscale", "f32"), ("angle", "f32"), ("blend", "u32"), ("alpha", "f32"), ("x", "f32"), ("y", "f32")]
        layer["sprites"].append({k: getattr(s, t)() for k, t in keys})
    layer["tiles"] = []
    for _ in range(s.s32()):
        keys = [("visible", "flag"), ("tileset", "s32"), ("x", "f32"), ("y", "f32"), ("width", "s32"),
                ("height", "s32"), ("xscale", "f32"), ("yscale", "f32"), ("extra", "f32"), ("blend", "u32"),
                ("alpha", "f32"), ("left", "s32"), ("top", "s32")]
        layer["tiles"].append({k: getattr(s, t)() for k, t in keys})
    return layer


def read_instance(s, variable_slots):
    i = {"id": s.s32(), "flags": s.u32(), "object_index": s.s32(), "sprite_index": s.s32()}
    for k in ("image_index", "image_speed", "image_xscale", "image_yscale", "image_angle", "image_alpha"):
        i[k] = s.f32()
    i["image_blend"] = s.u32()
    i["mask_index"] = s.s32()
    for k in ("depth", "x", "y", "xstart", "ystart", "xprevious", "yprevious", "direction", "speed", "friction",
              "gravity_direction", "gravity", "hspeed", "vspeed"):
        i[k] = s.f32()
    i["bbox"] = {k: s.s32() for k in ("left", "right", "top", "bottom")}
    i["persistent"] = s.flag()
    i["alarm"] = [s.s32() for _ in range(12)]
    if s.flag():
        p = {"path_index": s.s32()}
        for k in ("path_position", "path_positionprevious", "path_speed", "path_scale", "path_orientation"):
            p[k] = s.f32()
        p["path_endaction"] = s.s32()
        p["path_origin"] = [s.f32(), s.f32()]
        p["timeline_index"] = s.s32()
        for k in ("timeline_previous", "timeline_position", "timeline_speed"):
            p[k] = s.f32()
        i["path"] = p
    i["layer"] = s.s32()
    if variable_slots:
        i["variables"] = [s.value() for _ in range(s.s32())]
    return i


def read_room(s, variable_slots):
    room = {"caption": s.string(), "width": s.s32(), "height": s.s32(), "speed": s.s32(),
            "persistent": s.flag(), "colour": s.u32(), "show_colour": s.flag(), "creation_code": s.string()}
    room["backgrounds"] = [read_background(s) for _ in range(8)]
    room["views_enabled"] = s.flag()
    room["views"] = [read_view(s) for _ in range(8)]
    room["tiles"] = [read_tile(s) for _ in range(s.s32())]
    room["layers"] = [read_layer(s) for _ in range(s.s32())]
    room["instances"] = [read_instance(s, variable_slots) for _ in range(s.s32())]
    room["deactivated"] = [read_instance(s, variable_slots) for _ in range(s.s32())]
    return room


def read_input(s):
    if s.s32() != VERSION:
        raise ValueError("input block version")
    entries = []
    for _ in range(s.s32()):
        entry = {"flags": s.s16(), "index": s.s16()}
        entry["fields"] = [s.s32() for _ in range(10)]
        entries.append(entry)
    return entries


def read_save(data, variable_slots=True):
    s = Stream(data)
    state = {"globals": read_globals(s), "global_variables": read_global_variables(s), "cameras": read_cameras(s)}
    rooms = []
    count = s.s32()
    state["instance_counter"] = s.s32()
    state["tile_counter"] = s.s32()
    for _ in range(count):
        rooms.append(read_room(s, variable_slots) if s.flag() else None)
    state["rooms"] = rooms
    state["input"] = read_input(s)
    if s.at != len(data):
        raise ValueError(f"{len(data) - s.at} bytes left over at {s.at}")
    state["bytes"] = len(data)
    return state


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    try:
        state = read_save(data)
    except ValueError as error:
        print(f"game_save_reader: {error}", file=sys.stderr)
        return 1
    json.dump(state, sys.stdout)
    print()
    return 0


if __name__ == "__main__":
    sys.exit(main())
