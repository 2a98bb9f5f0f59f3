#!/usr/bin/env python3
"""The bare runner beside Sprindle's data.win, whose code entries carry no bytecode (its
code is compiled into sprindle): started with no arguments it finds the file and refuses
it, naming sprindle, with exit 1, and says nothing of an icon (the bare runner carries
none, so none is missing); so does -headless -game with the file's path. A copy of
the file whose first code entry is one `exit` is run (the refusal is for files with no
bytecode at all): exit 0 at -headless.

    compiled_data_test.py RUNNER DATA_WIN
"""
import os
import shutil
import struct
import sys
import tempfile

from headless_run import run_windowless

WANTED = "Play Sprindle with the program built with its code, sprindle."


def run(program, args, cwd):
    code, out, err = run_windowless(program, args, cwd)
    return code, out + err


def chunks(data):
    """(tag, body offset, length) of each chunk inside the FORM."""
    at = 8
    while at + 8 <= len(data):
        tag, length = data[at:at + 4], struct.unpack_from("<I", data, at + 4)[0]
        yield tag, at + 8, length
        at += 8 + length


def with_one_instruction(data):
    """The file with its first code entry's zero word made an `exit`: bytecode of its own."""
    data = bytearray(data)
    for tag, body, length in chunks(data):
        if tag != b"CODE":
            continue
        count = struct.unpack_from("<I", data, body)[0]
        assert count > 0, "Sprindle's code chunk lists no entry"
        record = struct.unpack_from("<I", data, body + 4)[0]
        size = struct.unpack_from("<I", data, record + 4)[0]
        field = record + 12
        code = field + struct.unpack_from("<i", data, field)[0]
        assert size == 4 and data[code:code + 4] == b"\0\0\0\0", "the entry is not one zero word"
        struct.pack_into("<I", data, code, 0x9D020000)
        return bytes(data)
    raise AssertionError("no code chunk")


def main():
    runner, data_win = sys.argv[1], sys.argv[2]
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        copy = os.path.join(folder, "runner")
        shutil.copy2(runner, copy)
        shutil.copy2(data_win, os.path.join(folder, "data.win"))
        elsewhere = os.path.join(folder, "elsewhere")
        os.mkdir(elsewhere)
        for args, cwd in (([], elsewhere), (["-headless", "-game", os.path.join(folder, "data.win")], folder)):
            code, out = run(copy, args, cwd)
            if code != 1 or WANTED not in out or "carry no bytecode" not in out:
                failures.append("runner %s: exit %d%s\n%s" % (" ".join(args), code, " (a signal)" if code < 0 else "",
                                                                out[-2000:]))
            if "icon" in out:
                failures.append("runner %s: a line about an icon before the refusal\n%s" % (" ".join(args),
                                                                                          out[-2000:]))
        with open(data_win, "rb") as f:
            patched = with_one_instruction(f.read())
        game = os.path.join(elsewhere, "data.win")
        with open(game, "wb") as f:
            f.write(patched)
        code, out = run(copy, ["-headless", "-game", game], folder)
        if code != 0 or "carry no bytecode" in out:
            failures.append("a code entry with bytecode: exit %d\n%s" % (code, out[-2000:]))
    if failures:
        sys.exit("\n\n".join(failures))
    print("the bare runner refuses Sprindle's data.win, naming sprindle, and runs it once it holds bytecode")


if __name__ == "__main__":
    main()
