#!/usr/bin/env python3
"""The bytes of the debugger's data-structure pages and edits, made with struct
from the packet tables, for DebugDsDumpTest to compare the runner's replies with.

    debug_ds.py write DIR   writes DIR/debug_ds.golden
    debug_ds.py check DIR   exits 1 when the checked-in file differs from what it makes

Each line: a case name, then the bytes in hex.
"""
import struct
import sys

import golden_bytes


def number(value):
    return struct.pack("<Id", 0, value)


def text(t):
    raw = t.encode("utf-8") + b"\0"
    return struct.pack("<I", len(raw)) + raw


def page(total, count, values):
    return struct.pack("<II", total, count) + b"".join(number(v) for v in values)


def grid(width, height, columns):
    out = struct.pack("<III", width, height, len(columns))
    for x in columns:
        out += b"".join(number(x * 100 + y) for y in range(height))
    return out


def cases():
    return [
        # A list of 120 values 0..119.
        ("list_120_from_100", page(120, 20, range(100, 120))),
        ("list_120_from_0", page(120, 50, range(0, 50))),
        ("list_120_whole", page(120, 0, [])),
        ("list_120_past_end", page(120, 0, [])),
        ("list_30_whole", page(30, 30, range(30))),
        # Pushed 1, 2, 3: the top first; then position 0 set to 9.
        ("stack_321", page(3, 3, [3, 2, 1])),
        ("stack_after_set", page(3, 3, [9, 2, 1])),
        # Cells hold x * 100 + y.
        ("grid_10x40_whole", grid(10, 40, range(10))),
        ("grid_21x20_whole", grid(21, 20, [])),
        ("grid_10x40_column_3", grid(10, 40, [3])),
        ("grid_10x40_column_10", struct.pack("<III", 10, 40, 0)),
        # 1..5 enqueued, two dequeued.
        ("queue_after_two", page(3, 3, [3, 4, 5])),
        # Value "a" at priority 2.5, then 7 at the int64 priority 5 (its payload as a double).
        ("priority", struct.pack("<II", 2, 2) + struct.pack("<I", 1) + text("a") + struct.pack("<d", 2.5)
         + number(7) + struct.pack("<Q", 5)),
        # Echoed fields: an absent list, then a kind above 5 with nothing after it.
        ("pages_absent_and_kind_9", struct.pack("<I", 2) + struct.pack("<IIII", 0, 99999, 5, 0xFFFFFFFF)
         + struct.pack("<III", 9, 3, 0)),
        ("set_done", struct.pack("<I", 1)),
        ("set_refused", struct.pack("<I", 0)),
    ]


if __name__ == "__main__":
    sys.exit(golden_bytes.main(sys.argv, "debug_ds.golden", cases))
