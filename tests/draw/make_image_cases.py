#!/usr/bin/python3
"""Writes tests/fixtures/draw/image_cases.bin: small JPEG and GIF files with the
RGBA pixels a decoder must give. JPEG files are written and decoded by PIL, which
calls the same libjpeg-turbo (4-component files: the bytes as libjpeg gives them,
so PIL's Adobe inversion is undone). GIF files are written here with struct and a
plain LZW coder (a clear code before every pixel), their pixels following the
decoder's rules: the first image only, through the global colour map (else the
image's own), placed at its left and top inside the screen and clipped; the last
graphics-control block with its transparency flag set names the transparent
index; indices past the map and pixels outside the image are transparent black.
Record: u32 name length, name, u32 file length, file, u32 width, u32 height,
width x height x 4 RGBA bytes."""
import io
import random
import struct
import sys

from PIL import Image

random.seed(34)
cases = []


def add(name, data, width, height, rgba):
    assert len(rgba) == width * height * 4, name
    cases.append((name, bytes(data), width, height, bytes(rgba)))


# JPEG -------------------------------------------------------------------------

def noise_image(mode, width, height):
    bands = {"L": 1, "RGB": 3, "CMYK": 4}[mode]
    smooth = bytearray()
    for y in range(height):
        for x in range(width):
            for b in range(bands):
                smooth.append((x * 37 + y * 23 + b * 80 + random.randint(0, 40)) & 0xFF)
    return Image.frombytes(mode, (width, height), bytes(smooth))


def jpeg_case(name, mode, width, height, **options):
    out = io.BytesIO()
    noise_image(mode, width, height).save(out, "JPEG", **options)
    data = out.getvalue()
    decoded = Image.open(io.BytesIO(data))
    decoded.load()
    raw = decoded.tobytes()
    rgba = bytearray()
    if decoded.mode == "L":
        for g in raw:
            rgba += bytes((g, g, g, 255))
    elif decoded.mode == "RGB":
        for i in range(0, len(raw), 3):
            rgba += raw[i:i + 3] + b"\xff"
    else:
        assert decoded.mode == "CMYK"
        inverted = "adobe" in decoded.info
        rgba += bytes(255 - b for b in raw) if inverted else raw
    add(name, data, width, height, rgba)


jpeg_case("jpeg grey 13x7", "L", 13, 7, quality=90)
jpeg_case("jpeg colour 37x19", "RGB", 37, 19, quality=85)
jpeg_case("jpeg colour 4:4:4 8x8", "RGB", 8, 8, quality=95, subsampling=0)
jpeg_case("jpeg progressive 33x21", "RGB", 33, 21, quality=80, progressive=True)
jpeg_case("jpeg cmyk 9x5", "CMYK", 9, 5, quality=90)

# GIF --------------------------------------------------------------------------


def colour_map(colours):
    size = 2
    while size < len(colours):
        size *= 2
    bits = size.bit_length() - 2  # 2 ** (bits + 1) == size
    table = b"".join(bytes(c) for c in colours) + b"\0\0\0" * (size - len(colours))
    return bits, table


def lzw(indices, min_code_size):
    clear = 1 << min_code_size
    width = min_code_size + 1
    acc, nbits, out = 0, 0, bytearray()

    def emit(code):
        nonlocal acc, nbits
        acc |= code << nbits
        nbits += width
        while nbits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8

    for i in indices:
        emit(clear)
        emit(i)
    emit(clear + 1)
    if nbits:
        out.append(acc & 0xFF)
    blocks = bytearray([min_code_size])
    for at in range(0, len(out), 255):
        chunk = out[at:at + 255]
        blocks += bytes([len(chunk)]) + chunk
    return bytes(blocks + b"\0")


def gce(transparent_flag, index):
    return b"\x21\xf9\x04" + bytes([1 if transparent_flag else 0]) + b"\0\0" + bytes([index]) + b"\0"


def image_block(left, top, width, height, indices, local=None, interlaced=False, min_code_size=None):
    flags = 0
    table = b""
    if local is not None:
        bits, table = colour_map(local)
        flags |= 0x80 | bits
    if interlaced:
        flags |= 0x40
        rows = [indices[y * width:(y + 1) * width] for y in range(height)]
        order = list(range(0, height, 8)) + list(range(4, height, 8)) + list(range(2, height, 4)) + list(range(1, height, 2))
        indices = [i for y in order for i in rows[y]]
    code_size = min_code_size or 8
    return (b"\x2c" + struct.pack("<HHHHB", left, top, width, height, flags) + table +
            lzw(indices, code_size))


def gif(screen_w, screen_h, global_map, body):
    flags = 0
    table = b""
    if global_map is not None:
        bits, table = colour_map(global_map)
        flags = 0x80 | 0x70 | bits
    return b"GIF89a" + struct.pack("<HHBBB", screen_w, screen_h, flags, 0, 0) + table + body + b"\x3b"


def expected(screen_w, screen_h, left, top, width, height, indices, cmap, transparent=-1):
    rgba = bytearray(screen_w * screen_h * 4)
    if cmap is None:
        return rgba
    for y in range(height):
        for x in range(width):
            sx, sy = left + x, top + y
            if sx >= screen_w or sy >= screen_h:
                continue
            index = indices[y * width + x]
            if index == transparent or index >= len(cmap):
                continue
            at = (sy * screen_w + sx) * 4
            rgba[at:at + 4] = bytes(cmap[index]) + b"\xff"
    return rgba


def size_of(colours):
    return 1 << (colour_map(colours)[0] + 1)


def padded(colours):
    return list(colours) + [(0, 0, 0)] * (size_of(colours) - len(colours))


PALETTE = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (10, 20, 30), (200, 100, 50), (7, 7, 7), (0, 128, 255)]
OTHER = [(1, 2, 3), (4, 5, 6), (7, 8, 9), (10, 11, 12), (13, 14, 15), (16, 17, 18), (19, 20, 21), (22, 23, 24)]


def indices_for(width, height, count):
    return [random.randrange(count) for _ in range(width * height)]


def gif_case(name, data, screen_w, screen_h, rgba, check_pil=False):
    if check_pil:
        im = Image.open(io.BytesIO(data)).convert("RGBA")
        assert im.size == (screen_w, screen_h), name
        theirs = im.tobytes()
        # PIL gives transparent pixels their colour; compare where alpha is 255.
        for i in range(0, len(rgba), 4):
            if rgba[i + 3]:
                assert theirs[i:i + 4] == rgba[i:i + 4], name
    add(name, data, screen_w, screen_h, rgba)


px = indices_for(5, 4, 8)
gif_case("gif global map", gif(5, 4, PALETTE, image_block(0, 0, 5, 4, px)), 5, 4,
         expected(5, 4, 0, 0, 5, 4, px, padded(PALETTE)), check_pil=True)
px = indices_for(6, 3, 8)
gif_case("gif transparent index 2", gif(6, 3, PALETTE, gce(True, 2) + image_block(0, 0, 6, 3, px)), 6, 3,
         expected(6, 3, 0, 0, 6, 3, px, padded(PALETTE), 2), check_pil=True)
px = indices_for(4, 4, 8)
gif_case("gif transparency flag clear", gif(4, 4, PALETTE, gce(False, 1) + image_block(0, 0, 4, 4, px)), 4, 4,
         expected(4, 4, 0, 0, 4, 4, px, padded(PALETTE)))
px = indices_for(4, 3, 8)
gif_case("gif last control block wins", gif(4, 3, PALETTE, gce(True, 1) + gce(False, 5) + gce(True, 3) +
                                                image_block(0, 0, 4, 3, px)), 4, 3,
         expected(4, 3, 0, 0, 4, 3, px, padded(PALETTE), 3))
px = indices_for(5, 5, 8)
gif_case("gif global and local map", gif(5, 5, PALETTE, image_block(0, 0, 5, 5, px, local=OTHER)), 5, 5,
         expected(5, 5, 0, 0, 5, 5, px, padded(PALETTE)))
px = indices_for(3, 2, 8)
gif_case("gif local map only", gif(3, 2, None, image_block(0, 0, 3, 2, px, local=OTHER)), 3, 2,
         expected(3, 2, 0, 0, 3, 2, px, padded(OTHER)), check_pil=True)
px = indices_for(3, 2, 8)
gif_case("gif image offset in the screen", gif(6, 4, PALETTE, image_block(2, 1, 3, 2, px)), 6, 4,
         expected(6, 4, 2, 1, 3, 2, px, padded(PALETTE)))
px = indices_for(4, 3, 8)
gif_case("gif image clipped by the screen", gif(6, 4, PALETTE, image_block(4, 2, 4, 3, px)), 6, 4,
         expected(6, 4, 4, 2, 4, 3, px, padded(PALETTE)))
px = [random.randrange(4) for _ in range(4 * 3)]
two = [(9, 9, 9), (250, 1, 2)]
gif_case("gif indices past the map", gif(4, 3, two, image_block(0, 0, 4, 3, px, min_code_size=2)), 4, 3,
         expected(4, 3, 0, 0, 4, 3, px, two))
first = indices_for(4, 4, 8)
second = indices_for(4, 4, 8)
gif_case("gif animated: first frame", gif(4, 4, PALETTE, gce(True, 0) + image_block(0, 0, 4, 4, first) +
                                          gce(True, 7) + image_block(0, 0, 4, 4, second)), 4, 4,
         expected(4, 4, 0, 0, 4, 4, first, padded(PALETTE), 0))
px = indices_for(3, 11, 8)
gif_case("gif interlaced", gif(3, 11, PALETTE, image_block(0, 0, 3, 11, px, interlaced=True)), 3, 11,
         expected(3, 11, 0, 0, 3, 11, px, padded(PALETTE)), check_pil=True)
px = indices_for(2, 2, 8)
gif_case("gif without a colour map", gif(2, 2, None, image_block(0, 0, 2, 2, px)), 2, 2,
         expected(2, 2, 0, 0, 2, 2, px, None))

with open(sys.argv[1] if len(sys.argv) > 1 else "image_cases.bin", "wb") as out:
    for name, data, width, height, rgba in cases:
        out.write(struct.pack("<I", len(name)) + name.encode() + struct.pack("<I", len(data)) + data +
                  struct.pack("<II", width, height) + rgba)
print(len(cases), "cases")
