#!/usr/bin/env python3
"""Draws Sprindle's sprites from the text grids in art.txt into PNG files under
sprites/. One character is one pixel; the palette below maps characters to colours.
Run it after changing art.txt or the font; its output is checked in."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "sprites")

# The game's three colours, two tints between them, one warm accent, and the
# font's white glyphs with their key-colour outline (the game turns it black).
PALETTE = {
    ".": None,
    "k": (7, 24, 33),
    "g": (48, 104, 80),
    "m": (134, 192, 108),
    "l": (224, 248, 207),
    "r": (214, 90, 70),
    "y": (232, 184, 88),
    "w": (255, 255, 255),
    "o": (101, 255, 0),
}


def png(path, rows):
    height = len(rows)
    width = len(rows[0])
    raw = bytearray()
    for row in rows:
        raw.append(0)
        for ch in row:
            colour = PALETTE[ch]
            raw += bytes((0, 0, 0, 0)) if colour is None else bytes(colour + (255,))

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def read_art():
    """art.txt: '= name' starts a sprite, '-' a new frame, other lines are rows."""
    sprites = {}
    name = None
    with open(os.path.join(HERE, "art.txt")) as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith(";"):
                continue
            if line.startswith("= "):
                name = line[2:].strip()
                sprites[name] = [[]]
            elif line == "-":
                sprites[name].append([])
            else:
                sprites[name][-1].append(line)
    for name, frames in sprites.items():
        width = len(frames[0][0])
        for frame in frames:
            assert all(len(r) == width for r in frame) and len(frame) == len(frames[0]), name
    return sprites


# The font: 3 x 5 glyphs, one string of 15 bits (rows top to bottom, 3 bits each)
# per character, in the game's glyph order. Each becomes a white glyph with a
# one-pixel key-colour outline in a 6 x 8 frame.
GLYPH_ORDER = ([chr(c) for c in range(0x20, 0x5F)] + ["`", "_"] + [chr(c) for c in range(0x7B, 0x7F)]
               + [chr(c) for c in range(0x61, 0x7B)] + ["\u00ef", "\u00b0", "\u00a9"])
GLYPHS = {
    " ": "000 000 000 000 000", "!": "010 010 010 000 010", '"': "101 101 000 000 000",
    "#": "101 111 101 111 101", "$": "011 110 010 011 110", "%": "101 001 010 100 101",
    "&": "010 101 010 101 011", "'": "010 010 000 000 000", "(": "001 010 010 010 001",
    ")": "100 010 010 010 100", "*": "000 101 010 101 000", "+": "000 010 111 010 000",
    ",": "000 000 000 010 100", "-": "000 000 111 000 000", ".": "000 000 000 000 010",
    "/": "001 001 010 100 100", "0": "111 101 101 101 111", "1": "010 110 010 010 111",
    "2": "111 001 111 100 111", "3": "111 001 011 001 111", "4": "101 101 111 001 001",
    "5": "111 100 111 001 111", "6": "111 100 111 101 111", "7": "111 001 010 010 010",
    "8": "111 101 111 101 111", "9": "111 101 111 001 111", ":": "000 010 000 010 000",
    ";": "000 010 000 010 100", "<": "001 010 100 010 001", "=": "000 111 000 111 000",
    ">": "100 010 001 010 100", "?": "111 001 011 000 010", "@": "111 101 111 100 111",
    "A": "010 101 111 101 101", "B": "110 101 110 101 110", "C": "011 100 100 100 011",
    "D": "110 101 101 101 110", "E": "111 100 110 100 111", "F": "111 100 110 100 100",
    "G": "011 100 101 101 011", "H": "101 101 111 101 101", "I": "111 010 010 010 111",
    "J": "001 001 001 101 010", "K": "101 101 110 101 101", "L": "100 100 100 100 111",
    "M": "101 111 111 101 101", "N": "110 101 101 101 101", "O": "010 101 101 101 010",
    "P": "110 101 110 100 100", "Q": "010 101 101 110 011", "R": "110 101 110 101 101",
    "S": "011 100 010 001 110", "T": "111 010 010 010 010", "U": "101 101 101 101 111",
    "V": "101 101 101 101 010", "W": "101 101 111 111 101", "X": "101 101 010 101 101",
    "Y": "101 101 010 010 010", "Z": "111 001 010 100 111", "[": "011 010 010 010 011",
    "\\": "100 100 010 001 001", "]": "110 010 010 010 110", "^": "010 101 000 000 000",
    "`": "100 010 000 000 000", "_": "000 000 000 000 111", "{": "011 010 110 010 011",
    "|": "010 010 010 010 010", "}": "110 010 011 010 110", "~": "000 011 110 000 000",
    "a": "000 011 101 101 011", "b": "100 110 101 101 110", "c": "000 011 100 100 011",
    "d": "001 011 101 101 011", "e": "000 010 111 100 011", "f": "011 100 110 100 100",
    "g": "000 011 101 011 110", "h": "100 110 101 101 101", "i": "010 000 010 010 010",
    "j": "001 000 001 101 010", "k": "100 101 110 101 101", "l": "110 010 010 010 111",
    "m": "000 110 111 111 101", "n": "000 110 101 101 101", "o": "000 010 101 101 010",
    "p": "000 110 101 110 100", "q": "000 011 101 011 001", "r": "000 011 100 100 100",
    "s": "000 011 110 011 110", "t": "010 111 010 010 011", "u": "000 101 101 101 011",
    "v": "000 101 101 101 010", "w": "000 101 111 111 011", "x": "000 101 010 010 101",
    "y": "000 101 011 001 110", "z": "000 111 011 100 111", "\u00ef": "101 000 010 010 010",
    "\u00b0": "010 101 010 000 000", "\u00a9": "111 101 101 101 111",
}


def glyph_frame(ch):
    bits = [[b == "1" for b in row] for row in GLYPHS[ch].split()]
    grid = [["." for _ in range(6)] for _ in range(8)]
    for y in range(5):
        for x in range(3):
            if bits[y][x]:
                for dy in (-1, 0, 1):
                    for dx in (-1, 0, 1):
                        gy, gx = y + 2 + dy, x + 1 + dx
                        if grid[gy][gx] == ".":
                            grid[gy][gx] = "o"
    for y in range(5):
        for x in range(3):
            if bits[y][x]:
                grid[y + 2][x + 1] = "w"
    return ["".join(r) for r in grid]


TILE_BORDER = 2


def extruded(rows, border):
    wide = [row[0] * border + row + row[-1] * border for row in rows]
    return [wide[0]] * border + wide + [wide[-1]] * border


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, frames in read_art().items():
        if name == "sTiles":
            # The tile set: the tiles side by side in one image, tile 0 empty, each with
            # a border of its own edge pixels repeated: a tile drawn at a fraction of a
            # pixel samples its neighbour's texels at its edges, which are then its own.
            bordered = [extruded(f, TILE_BORDER) for f in frames]
            png(os.path.join(OUT, "tiles.png"), ["".join(f[y] for f in bordered) for y in range(len(bordered[0]))])
            continue
        for i, rows in enumerate(frames):
            png(os.path.join(OUT, "%s_%d.png" % (name, i)), rows)
    assert len(GLYPH_ORDER) == 98 and set(GLYPH_ORDER) == set(GLYPHS)
    for i, ch in enumerate(GLYPH_ORDER):
        png(os.path.join(OUT, "sFont_%d.png" % i), glyph_frame(ch))


if __name__ == "__main__":
    main()
