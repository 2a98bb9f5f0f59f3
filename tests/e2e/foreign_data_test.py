#!/usr/bin/env python3
"""sprindle on data files that are not its own: e2e_steam lists no code entries at all
while its events, rooms or global-init list still name code indices, room_draw,
e2e_collector and e2e_plain list another game's. Each is refused at load with the "not
this game's" message and exit 1, never a signal; its own data.win still plays. The foreign files run in a copy of the
program in a scratch folder (a file with a Steam app id writes its id file beside it).

    foreign_data_test.py SPRINDLE FIXTURES_DIR
"""
import os
import shutil
import sys
import tempfile

from headless_run import run_windowless

FOREIGN = ["room_draw", "e2e_collector", "e2e_plain", "e2e_steam"]


def run(program, args):
    code, out, err = run_windowless(program, args, os.path.dirname(program))
    return code, out + err


def main():
    sprindle, fixtures = sys.argv[1], sys.argv[2]
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        copy = os.path.join(folder, "sprindle")
        shutil.copy2(sprindle, copy)
        for name in FOREIGN:
            code, out = run(copy, ["-game", os.path.join(fixtures, name + ".win")])
            if code != 1 or "the data file is not this game's" not in out:
                failures.append("%s: exit %d%s\n%s" % (name, code, " (a signal)" if code < 0 else "", out[-1500:]))
    code, out = run(sprindle, ["-headless"])
    if code != 0:
        failures.append("its own data.win: exit %d\n%s" % (code, out[-1500:]))
    if failures:
        sys.exit("\n\n".join(failures))
    print("sprindle refuses %s with exit 1 and plays its own data" % ", ".join(FOREIGN))


if __name__ == "__main__":
    main()
