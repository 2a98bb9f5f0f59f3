#!/usr/bin/env python3
"""`make play` as a player starts it, under Xvfb: the game runs from its own folder, so
the save written when the first level starts lands in $XDG_DATA_HOME/Sprindle/Saves/
and nowhere else in the save area (not under a folder named after the build's path). The built program of BUILD_DIR stands in for the release build
(make's -o keeps it from being rebuilt); the human-timed recording plays New game.

    xvfb-run -a make_play_test.py REPOSITORY BUILD_DIR
"""
import gzip
import os
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def saves_under(root):
    return sorted(os.path.relpath(os.path.join(folder, name), root)
                  for folder, _, files in os.walk(root) for name in files if name == "SprinSave.sav")


def main():
    repository, build = sys.argv[1], os.path.abspath(sys.argv[2])
    with tempfile.TemporaryDirectory() as scratch:
        record = os.path.join(scratch, "human.rec")
        with gzip.open(os.path.join(HERE, "human.rec.gz"), "rb") as z, open(record, "wb") as out:
            out.write(z.read())
        home = os.path.join(scratch, "data")
        os.mkdir(home)
        env = dict(os.environ, XDG_DATA_HOME=home, SDL_AUDIODRIVER="dummy", LP_NUM_THREADS="2")
        env["SDL_VIDEODRIVER"] = "x11"
        # Started from another folder, as a player might.
        play = subprocess.Popen(["make", "-s", "-C", repository, "-o", "release", "play", "PLAY_DIR=" + build,
                                 "ARGS=-playback " + record], env=env, cwd=scratch, start_new_session=True,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        expected = os.path.join("Sprindle", "Saves", "SprinSave.sav")
        found = []
        try:
            deadline = time.time() + 120
            while time.time() < deadline and play.poll() is None and expected not in found:
                time.sleep(0.5)
                found = saves_under(home)
        finally:
            if play.poll() is None:
                os.killpg(play.pid, signal.SIGTERM)
            play.wait(60)
        found = saves_under(home)
    if found != [expected]:
        sys.exit("saves under $XDG_DATA_HOME: %r, not [%r]" % (found, expected))
    print("make play saved in $XDG_DATA_HOME/" + expected)


if __name__ == "__main__":
    main()
