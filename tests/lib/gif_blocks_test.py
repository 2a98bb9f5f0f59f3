#!/usr/bin/env python3
"""GIF recording through callbuiltins on a second-format game, the files read
block by block here (GIF89a header, screen, global table, extensions, images,
LZW-decoded pixels).

usage: gif_blocks_test.py CALLBUILTINS GAME
"""
import base64
import json
import os
import resource
import subprocess
import sys
import tempfile

TOOL, GAME = sys.argv[1], sys.argv[2]
FAILURES = []


def run(calls, save):
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
        json.dump(calls, f)
        path = f.name
    env = dict(os.environ, SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy")
    try:
        out = subprocess.run([TOOL, "-game", GAME, "-noaudio", "-save", save + "/", path],
                             capture_output=True, text=True, env=env, check=True)
    finally:
        os.unlink(path)
    results = [json.loads(line) for line in out.stdout.splitlines() if line.startswith('{"call"')]
    assert len(results) == len(calls), out.stdout + out.stderr
    return [r.get("value", r.get("error")) for r in results]


def check(what, got, want):
    if got != want:
        FAILURES.append(f"{what}: got {got!r}, want {want!r}")


def sub_blocks(data, at):
    out = b""
    while data[at]:
        out += data[at + 1:at + 1 + data[at]]
        at += 1 + data[at]
    return out, at + 1


def lzw_decode(min_size, data):
    clear, end = 1 << min_size, (1 << min_size) + 1
    size, table, prev, out = min_size + 1, None, None, []
    bits = nbits = 0
    pos = 0
    def reset():
        return [[i] for i in range(clear)] + [[], []]
    table = reset()
    while True:
        while nbits < size:
            if pos >= len(data):
                return out
            bits |= data[pos] << nbits
            nbits += 8
            pos += 1
        code = bits & ((1 << size) - 1)
        bits >>= size
        nbits -= size
        if code == clear:
            table, size, prev = reset(), min_size + 1, None
            continue
        if code == end:
            return out
        if prev is None:
            entry = table[code]
        elif code < len(table):
            entry = table[code]
            table.append(prev + entry[:1])
        else:
            entry = prev + prev[:1]
            table.append(entry)
        out += entry
        prev = entry
        if len(table) == (1 << size) and size < 12:
            size += 1


def read_gif(data):
    """(width, height, global table, background, frames); each frame a dict."""
    check("signature", data[:6], b"GIF89a")
    width, height = int.from_bytes(data[6:8], "little"), int.from_bytes(data[8:10], "little")
    packed, background = data[10], data[11]
    at, table = 13, None
    if packed & 0x80:
        n = 2 << (packed & 7)
        table = [tuple(data[at + 3 * i:at + 3 * i + 3]) for i in range(n)]
        at += 3 * n
    frames, pending = [], {}
    while True:
        kind = data[at]
        if kind == 0x3B:
            break
        if kind == 0x21:
            label = data[at + 1]
            body, at = sub_blocks(data, at + 2)
            if label == 0xFF:
                pending["application"] = body
            elif label == 0xF9:
                pending["delay"] = int.from_bytes(body[1:3], "little")
                pending["control_flags"] = body[0]
            continue
        check("block introducer", kind, 0x2C)
        left, top, w, h = (int.from_bytes(data[at + 1 + 2 * i:at + 3 + 2 * i], "little") for i in range(4))
        flags = data[at + 9]
        at += 10
        local = None
        if flags & 0x80:
            n = 2 << (flags & 7)
            local = [tuple(data[at + 3 * i:at + 3 * i + 3]) for i in range(n)]
            at += 3 * n
        min_size = data[at]
        lzw, at = sub_blocks(data, at + 1)
        frame = dict(pending, rect=(left, top, w, h), local=local, pixels=lzw_decode(min_size, lzw)[:w * h])
        frames.append(frame)
        pending = {}
    return width, height, table, background, frames


with tempfile.TemporaryDirectory() as save:
    s = {"$": 1}
    results = run([
        ["gif_open", 40, 30, 255],                                    # 0: c_red
        ["surface_create", 24, 20],                                   # 1
        ["surface_set_target", s], ["draw_clear", 65280], ["surface_reset_target"],
        ["gif_add_surface", {"$": 0}, s, 5, 0, 0, 0],                 # 5: fixed palette
        ["gif_add_surface", {"$": 0}, s, 9, 30, 25, 0],               # 6: mostly outside the surface
        ["gif_add_surface", {"$": 0}, s, 3, 0, 0, 2],                 # 7: quantised
        ["gif_save", {"$": 0}, "rec.gif"],                            # 8
        ["gif_add_surface", {"$": 0}, s, 5],                          # 9: closed index
        ["gif_open", 16, 16],                                         # 10: reuses index 0
        ["gif_add_surface", {"$": 10}, s, 5, 0, 0, 2],                # 11: 256 pixels quantised
        ["gif_add_surface", {"$": 10}, s, 4, 0, 0, 0],                # 12: fixed palette is fine
        ["gif_save_buffer", {"$": 10}],                               # 13
        ["buffer_get_size", {"$": 13}],                               # 14
        ["buffer_base64_encode", {"$": 13}, 0, {"$": 14}],            # 15
        ["gif_add_surface", 7, s, 5],                                 # 16: never opened
        ["gif_add_surface", {"$": 10}, 99, 5],                        # 17
        ["gif_save", 3, "x.gif"],                                     # 18
        ["gif_save_buffer", -1],                                      # 19
        ["gif_open", 8],                                              # 20: no height
    ], save)
    check("open", results[0], 0)
    check("frames handled", results[5:8], [0, 0, 0])
    check("save", results[8], 0)
    check("closed index", results[9], -1)
    check("index reused", results[10], 0)
    check("small quantised frame", results[11], "Gif too small")
    check("small fixed frame", results[12], 0)
    check("bad indices", [results[16], results[17], results[18], results[19]], [-1, -1, -1, -1])
    check("missing height", results[20], -1)

    width, height, table, background, frames = read_gif(open(os.path.join(save, "rec.gif"), "rb").read())
    check("size", (width, height), (40, 30))
    check("global table size", len(table or []), 256)
    check("entry 224", table[224] if table else None, (239, 15, 31))
    check("background index of c_red", background, 224)
    check("frame count", len(frames), 3)
    green = 7 * 4  # (0, 255, 0) in the 3-3-2 palette
    for i, frame in enumerate(frames):
        # "NETSCAPE2.0", then the sub-block 1 with a loop count of 0: forever.
        check(f"frame {i} loop block", frame.get("application"), b"NETSCAPE2.0\x01\x00\x00")
        check(f"frame {i} rect", frame["rect"], (0, 0, 40, 30))
        check(f"frame {i} pixel count", len(frame["pixels"]), 40 * 30)
    check("delays", [f.get("delay") for f in frames], [5, 9, 3])
    first = frames[0]["pixels"]
    check("covered pixel", first[0], green)
    check("covered corner", first[19 * 40 + 23], green)
    check("right of the surface", first[24], 224)
    check("below the surface", first[20 * 40], 224)
    check("fixed frames use the global table", [frames[0]["local"], frames[1]["local"]], [None, None])
    second = frames[1]["pixels"]
    check("offset frame: all background", set(second), {224})
    local = frames[2]["local"]
    check("quantised frame has its own table", len(local or []), 256)
    if local:
        colours = [local[p] for p in frames[2]["pixels"]]
        check("quantised green", colours[0], (0, 255, 0))
        check("quantised black outside", colours[39], (0, 0, 0))

    data = base64.b64decode(results[15])
    w, h, table, background, frames = read_gif(data)
    check("buffer form", (data[:6], w, h, background, len(frames)), (b"GIF89a", 16, 16, 0, 1))

# A surface placed up and left of the GIF: the rows are put together from the
# covered part and the background.
with tempfile.TemporaryDirectory() as save:
    s = {"$": 1}
    results = run([
        ["gif_open", 40, 30, 255],
        ["surface_create", 24, 20],
        ["surface_set_target", s], ["draw_clear", 65280], ["surface_reset_target"],
        ["gif_add_surface", {"$": 0}, s, 6, -10, -5, 0],
        ["gif_save", {"$": 0}, "shifted.gif"],
    ], save)
    check("shifted frame handled", results[5:7], [0, 0])
    width, height, table, background, frames = read_gif(open(os.path.join(save, "shifted.gif"), "rb").read())
    check("shifted frame rect", [f["rect"] for f in frames], [(0, 0, 40, 30)])
    green = 7 * 4
    want = [green if 10 <= c < 34 and 5 <= r < 25 else 224 for r in range(30) for c in range(40)]
    check("shifted frame pixels", frames[0]["pixels"] if frames else None, want)

# The largest GIF with a small surface: a frame keeps only what the surface
# covers, so the run stays far below the 4 GiB raster (and 17 GiB of pixels) the
# declared size would take.
with tempfile.TemporaryDirectory() as save:
    results = run([
        ["gif_open", 65535, 65535],                                   # 0
        ["surface_create", 16, 16],                                   # 1
        ["gif_add_surface", {"$": 0}, {"$": 1}, 5, 0, 0, 0],          # 2: fixed palette
        ["gif_add_surface", {"$": 0}, {"$": 1}, 5, -8, -8, 0],        # 3: the surface at (8, 8)
        ["gif_add_surface", {"$": 0}, {"$": 1}, 5, 0, 0, 1],          # 4: quantised, fewest samples
    ], save)
    peak_kib = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    check("large GIF frames handled", results[2:5], [0, 0, 0])
    check("large GIF peak memory below 1 GiB", peak_kib < (1 << 20), True)

# A game that deletes every buffer (a clean-up loop) while a GIF is open and makes
# one of its own, which takes the GIF's index: saving the GIF fails and leaves the
# game's buffer as it was.
with tempfile.TemporaryDirectory() as save:
    calls = [["gif_open", 8, 8], ["surface_create", 8, 8], ["gif_add_surface", {"$": 0}, {"$": 1}, 5, 0, 0, 0]]
    calls += [["buffer_delete", index] for index in range(32)]
    mine = len(calls)
    calls += [["buffer_create", 4, 0, 1], ["buffer_poke", {"$": mine}, 0, 1, 77],
              ["gif_save", {"$": 0}, "gone.gif"], ["buffer_exists", {"$": mine}], ["buffer_peek", {"$": mine}, 0, 1]]
    results = run(calls, save)
    check("GIF whose buffer went: saved", results[mine + 2], -1)
    check("GIF whose buffer went: the game's buffer kept", results[mine + 3] in (True, 1), True)
    check("GIF whose buffer went: the game's bytes kept", results[mine + 4], 77)
    check("GIF whose buffer went: no file", os.path.exists(os.path.join(save, "gone.gif")), False)

for failure in FAILURES:
    print(failure)
print(f"{len(FAILURES)} failures")
sys.exit(1 if FAILURES else 0)
