#!/usr/bin/env python3
"""An independent disassembler for the bytecode listing, written from the
instruction-set description, with the fixture it lists.

    listing.py write DIR   writes DIR/listing_fixture.bin and DIR/listing.golden
    listing.py check DIR   exits 1 when the checked-in pair differs from what it makes

Addresses in memory are masked as "[--------]"; the test masks the runner's the same way.
"""
import struct
import sys

OPCODES = {
    0x05: "popv", 0x07: "conv", 0x08: "mul", 0x09: "div", 0x0A: "rem", 0x0B: "mod", 0x0C: "add",
    0x0D: "sub", 0x0E: "and", 0x0F: "or", 0x10: "xor", 0x11: "neg", 0x12: "not", 0x13: "shl",
    0x14: "shr", 0x15: "set", 0x45: "pop", 0x80: "pushv", 0x84: "push.i", 0x86: "dup", 0x99: "call",
    0x9C: "ret", 0x9D: "exit", 0x9E: "popz", 0xB6: "b", 0xB7: "bt", 0xB8: "bf", 0xBA: "pushenv",
    0xBB: "popenv", 0xC0: "push", 0xC1: "push.l", 0xC2: "push.g", 0xC3: "push.b", 0xD9: "call",
    0xFF: "break",
}
SUFFIX = [".d", ".f", ".i", ".l", ".b", ".v", ".s", ".ds", ".~", ".u", "", "", "", "", "", ".e"]
OPERAND = [8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0]
# The built-ins the test registers, in order.
BUILTINS = ["vm_listing_first", "vm_listing_second"]


def word(opcode, first=0, second=0, low=0):
    return (opcode << 24) | (second << 20) | (first << 16) | (low & 0xFFFF)


def fixture():
    """(instruction word, operand bytes) pairs: every opcode, type and operand form."""
    out = []
    for opcode in sorted(OPCODES):
        if opcode & 0x40 or opcode in (0xB6, 0xB7, 0xB8, 0xBA, 0xBB, 0xFF):
            continue
        out.append((word(opcode, 2, 5), b""))
    out.append((word(0x01, 3, 4), b""))  # unknown
    out.append((word(0x8C, 12), b""))  # a one-type form of type 12: no suffix
    for t in range(16):
        out.append((word(0x07, t, (t + 5) % 16), b""))  # conv of every type pair
        out.append((word(0x9E, t), b""))  # popz of every type
    out.append((word(0xC0, 0) | 0x40000000, struct.pack("<d", 2.5)))
    out.append((word(0xC0, 1) | 0x40000000, struct.pack("<f", -0.75)))
    out.append((word(0xC0, 2) | 0x40000000, struct.pack("<i", -123456)))
    out.append((word(0xC0, 3) | 0x40000000, struct.pack("<q", -3000000000)))
    out.append((word(0xC0, 4) | 0x40000000, struct.pack("<i", 1)))
    out.append((word(0xC0, 4) | 0x40000000, struct.pack("<i", 7)))
    out.append((word(0xC0, 5, 0, 0xFFFF) | 0x40000000, struct.pack("<I", 0xA0000000 | 100005)))
    out.append((word(0xC0, 5, 0, 1) | 0x40000000, struct.pack("<I", 100005)))
    out.append((word(0xC1, 5, 0, 0xFFF9) | 0x40000000, struct.pack("<I", 0x20000000 | 100007)))
    out.append((word(0xC0, 6) | 0x40000000, struct.pack("<I", 12)))
    out.append((word(0xC0, 7) | 0x40000000, struct.pack("<I", 3)))
    out.append((word(0xC0, 15, 0, 0xFFF0) | 0x40000000, b""))
    out.append((word(0xC0, 9) | 0x40000000, b""))
    out.append((word(0x84, 2, 0, 0xFFFF), b""))
    out.append((word(0x86, 5, 0, 0x8002), b""))
    out.append((word(0x86, 5, 0, 0x0112), b""))
    out.append((word(0xD9, 2, 0, 2) | 0x40000000, struct.pack("<i", 1)))
    out.append((word(0xD9, 2, 0, 0) | 0x40000000, struct.pack("<i", 100003)))
    out.append((word(0xD9, 2, 0, 1) | 0x40000000, struct.pack("<i", 499999)))
    out.append((word(0x99, 5, 0, 2), b""))
    out.append((word(0x45, 5, 5, 0xFFF9) | 0x40000000, struct.pack("<I", 0x20000000 | 100001)))
    out.append((word(0x15, 2, 2, 0x0300), b""))
    out.append((0xB6000000 | 3, b""))
    out.append((0xB7000000 | (0x7FFFFF & -2), b""))
    out.append((0xB8000000, b""))
    out.append((0xBA000000 | 4, b""))
    out.append((0xBBF00000, b""))
    out.append((0xFFFF0000, b""))
    out.append((0xFF0F0000 | 0x40000000, b""))
    out.append((word(0x9C, 15), b""))
    out.append((word(0x9D, 2), b""))
    return out


def operand_text(w, operand):
    first = (w >> 16) & 0xF
    opcode = w >> 24
    if first in (0, 1):
        value = struct.unpack("<d" if first == 0 else "<f", operand[: 8 if first == 0 else 4])[0]
        return "%f" % value
    if first == 2:
        value = struct.unpack("<i", operand[:4])[0]
        if opcode == 0xD9 and 0 <= value < len(BUILTINS):
            return BUILTINS[value]
        return "%d" % value
    if first == 3:
        return "%d" % struct.unpack("<q", operand[:8])[0]
    if first == 4:
        return "true" if struct.unpack("<i", operand[:4])[0] == 1 else "false"
    if first == 5:
        reference = struct.unpack("<I", operand[:4])[0]
        # No variable of those ids exists in the test.
        return "$<unknown variable>$" if reference & (1 << 29) else "$unknown$"
    if first in (6, 7):
        return '""'  # the test loads no string table
    if first == 15:
        return "%d" % struct.unpack("<h", struct.pack("<H", w & 0xFFFF))[0]
    return ""


def listing(code):
    lines = []
    at = 0
    while at + 4 <= len(code):
        w = struct.unpack_from("<I", code, at)[0]
        length = 4 + (OPERAND[(w >> 16) & 0xF] if w & 0x40000000 else 0)
        raw = code[at : at + length]
        text = "[--------] %08x : " % at + "".join("%02x" % b for b in raw)
        column = 11 + 2 * len(raw)
        text += " " * max(0, 36 - column)
        column = max(column, 36)
        opcode = w >> 24
        text += OPCODES.get(opcode, "unknown")
        if opcode & 0xA0 == 0x80:
            text += SUFFIX[(w >> 16) & 0xF]
            column += 2
        elif opcode & 0xA0 == 0:
            text += SUFFIX[(w >> 16) & 0xF] + SUFFIX[(w >> 20) & 0xF]
            column += 4
        text += " " * max(0, 46 - column)
        if w & 0x40000000:
            text += operand_text(w, raw[4:])
        elif opcode & 0xA0 == 0xA0:
            field = w & 0x7FFFFF
            if field & 0x400000:
                field -= 0x800000
            text += "0x%08x" % ((at + 4 * field) & 0xFFFFFFFF)
        lines.append(text + "\n")
        at += length
    return "".join(lines)


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("write", "check"):
        print(__doc__)
        return 2
    code = b"".join(struct.pack("<I", w) + operand for w, operand in fixture())
    golden = listing(code)
    folder = sys.argv[2]
    if sys.argv[1] == "write":
        open(folder + "/listing_fixture.bin", "wb").write(code)
        open(folder + "/listing.golden", "w").write(golden)
        return 0
    same = open(folder + "/listing_fixture.bin", "rb").read() == code
    same = same and open(folder + "/listing.golden").read() == golden
    print("listing fixture and golden file agree" if same else "listing fixture or golden file is stale")
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
