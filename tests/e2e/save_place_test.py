#!/usr/bin/env python3
"""Under Xvfb: sprindle started as a player might start it, from the repository's root by
its relative path and from the folder above it and an unrelated one by its absolute path, plays the human-timed
recording (New game); the save written when the first level starts lands where `make play`
puts it, $XDG_DATA_HOME/Sprindle/Saves/, and nowhere else in the save area.

    xvfb-run -a save_place_test.py REPOSITORY BUILD_DIR
"""
import gzip
import os
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tools"))
from make_play_test import saves_under  # noqa: E402
from xdisplay import display_env  # noqa: E402

EXPECTED = os.path.join("Sprindle", "Saves", "SprinSave.sav")


def play(program, cwd, record, home):
    game = subprocess.Popen([program, "-playback", record], env=display_env(XDG_DATA_HOME=home), cwd=cwd,
                            start_new_session=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    found = []
    try:
        deadline = time.time() + 120
        while time.time() < deadline and game.poll() is None and EXPECTED not in found:
            time.sleep(0.5)
            found = saves_under(home)
    finally:
        if game.poll() is None:
            os.killpg(game.pid, signal.SIGTERM)
        game.wait(60)
    return saves_under(home)


def main():
    repository, build = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    program = os.path.join(build, "sprindle")
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        record = os.path.join(scratch, "human.rec")
        with gzip.open(os.path.join(HERE, "human.rec.gz"), "rb") as z, open(record, "wb") as out:
            out.write(z.read())
        starts = [("the repository's root", os.path.relpath(program, repository), repository),
                  ("the folder above it", program, os.path.dirname(repository)),
                  ("an unrelated folder", program, scratch)]
        for n, (where, path, cwd) in enumerate(starts):
            home = os.path.join(scratch, "data%d" % n)
            os.mkdir(home)
            found = play(path, cwd, record, home)
            if found != [EXPECTED]:
                failures.append("from %s (%s): saves %r, not [%r]" % (where, path, found, EXPECTED))
    if failures:
        sys.exit("\n".join(failures))
    print("from the repository's root and from another folder the save lands in $XDG_DATA_HOME/" + EXPECTED)


if __name__ == "__main__":
    main()
