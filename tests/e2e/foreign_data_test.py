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
import subprocess
import sys
import tempfile

FOREIGN = ["room_draw", "e2e_collector", "e2e_plain", "e2e_steam"]


def run(program, args):
    env = dict(os.environ, SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy")
    # The refusal leaves the process at once, with the game half loaded.
    env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
    done = subprocess.run([program] + args, capture_output=True, text=True, timeout=240, env=env,
                          cwd=os.path.dirname(program))
    return done.returncode, done.stdout + done.stderr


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
