#!/usr/bin/env python3
"""Re-makes a recorded playthrough, tests/e2e/NAME.rec.gz: plays Sprindle from NAME.keys
with the runner's input recorder on (sprindle_drive, built with the test preset) and
keeps the record file, gzipped, with the player's path through it (NAME.path.gz, which
player_path_test.py compares every later playback with). NAME is "playthrough" (frame-exact) or "human" (every
key held at least 100 ms, timed in tenths of a second).

    python3 tests/e2e/make_playthrough.py [BUILD_DIR [NAME]]   (default build/test playthrough)
"""
import gzip
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "..", "build", "test")
    name = sys.argv[2] if len(sys.argv) > 2 else "playthrough"
    drive = os.path.join(build, "tests", "e2e", "sprindle_drive")
    env = dict(os.environ, SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy", LP_NUM_THREADS="2")
    with tempfile.TemporaryDirectory() as scratch:
        record = os.path.join(scratch, "playthrough.rec")
        run = subprocess.run([drive, os.path.join(HERE, name + ".keys"), record], env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        print(run.stdout[-2000:])
        if run.returncode != 0:
            sys.exit("the key script did not end the game (exit %d)" % run.returncode)
        with open(record, "rb") as f:
            data = f.read()
    with open(os.path.join(HERE, name + ".rec.gz"), "wb") as out:
        with gzip.GzipFile(fileobj=out, mode="wb", mtime=0, filename="") as z:
            z.write(data)
    print("%s.rec.gz: %d steps" % (name, len(data) // 5086))
    path = subprocess.run([sys.executable, os.path.join(HERE, "player_path_test.py"), drive, "--write", name])
    if path.returncode != 0:
        sys.exit("the player's path was not written")


if __name__ == "__main__":
    main()
