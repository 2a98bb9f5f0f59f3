#!/usr/bin/env python3
"""The bytes of the debugger's wire elements, made with struct from the packet
tables, for DebugRecordsTest to compare the runner's records against.

    debug_records.py write DIR   writes DIR/debug_records.golden
    debug_records.py check DIR   exits 1 when the checked-in file differs from what it makes

Each line: a case name, then the bytes in hex.
"""
import struct
import sys

import golden_bytes


def text(t):
    raw = t.encode("utf-8") + b"\0"
    return struct.pack("<I", len(raw)) + raw


def cases():
    return [
        # A string value whose holder has no text.
        ("string_null_text", struct.pack("<I", 1) + text("<null>")),
        ("string_text", struct.pack("<I", 1) + text("h\u00e9llo")),
        ("int32_minus_5", struct.pack("<Ii", 7, -5)),
        ("int64", struct.pack("<IQ", 10, 0x0123456789ABCDEF)),
        ("int64_minus_2", struct.pack("<Iq", 10, -2)),
        # No payload: the next record follows at once.
        ("undefined_then_number", struct.pack("<I", 5) + struct.pack("<Id", 0, 2.5)),
        ("bool_true", struct.pack("<Id", 13, 1.0)),
        ("unset", struct.pack("<I", 0x00FFFFFF)),
        ("vec3_null_iterator", struct.pack("<III", 4, 12, 14)),
        # The data-structure mark stays in the kind word.
        ("marked_number", struct.pack("<Id", 0x80000000, 3.0)),
        # Ids count from 1 after a clear; the same array keeps its id.
        ("array_object_array", struct.pack("<IQIQIQ", 2, 1, 6, 2, 2, 1)),
        ("null_array", struct.pack("<IQ", 2, 0)),
        ("counted_list_and_absent", struct.pack("<Iiii", 3, 7, -1, 9) + struct.pack("<I", 0xFFFFFFFF)),
        ("null_text", text("<null>")),
        ("fields", struct.pack("<BHIifdQ", 0xAB, 0xBEEF, 0xBE11C0DE, -2, 1.5, -0.25, 1 << 40)),
    ]


if __name__ == "__main__":
    sys.exit(golden_bytes.main(sys.argv, "debug_records.golden", cases))
