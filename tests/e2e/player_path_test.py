#!/usr/bin/env python3
"""Plays each checked-in recording back (sprindle_drive -playback) and compares the
room and the player's position on every step with NAME.path.gz, the path the same
recording took when it was made (make_playthrough.py writes both).

    player_path_test.py SPRINDLE_DRIVE NAME...
    player_path_test.py SPRINDLE_DRIVE --write NAME...   (re-makes NAME.path.gz)
"""
import gzip
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def play(drive, name):
    """(step lines, whether the game ended) of the recording NAME.rec.gz played back."""
    with tempfile.TemporaryDirectory() as scratch:
        record = os.path.join(scratch, name + ".rec")
        with gzip.open(os.path.join(HERE, name + ".rec.gz"), "rb") as z, open(record, "wb") as out:
            out.write(z.read())
        env = dict(os.environ, SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy", LP_NUM_THREADS="2",
                   XDG_DATA_HOME=scratch)
        run = subprocess.run([drive, "-playback", record], env=env, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, text=True, timeout=600)
    lines = run.stdout.splitlines()
    return [line for line in lines if line.startswith("step ")], run.returncode == 0


def write(path, lines):
    with open(path, "wb") as out:
        with gzip.GzipFile(fileobj=out, mode="wb", mtime=0, filename="") as z:
            z.write(("\n".join(lines) + "\n").encode())


def main():
    drive, names = sys.argv[1], sys.argv[2:]
    writing = bool(names) and names[0] == "--write"
    if writing:
        names = names[1:]
    failures = []
    for name in names:
        path = os.path.join(HERE, name + ".path.gz")
        steps, ended = play(drive, name)
        if not ended:
            failures.append("%s: the game did not end when the recording had been played" % name)
        if writing:
            write(path, steps)
            print("%s: %d steps" % (path, len(steps)))
            continue
        with gzip.open(path, "rt") as f:
            kept = f.read().splitlines()
        for step, (was, now) in enumerate(zip(kept, steps)):
            if was != now:
                failures.append("%s: first difference at step %d: was '%s', now '%s'" % (name, step, was, now))
                break
        else:
            if len(kept) != len(steps):
                failures.append("%s: %d steps, the kept path has %d" % (name, len(steps), len(kept)))
        print("%s: %d steps compared" % (name, min(len(kept), len(steps))))
    if failures:
        sys.exit("\n".join(failures))


if __name__ == "__main__":
    main()
