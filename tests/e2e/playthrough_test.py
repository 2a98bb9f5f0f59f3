#!/usr/bin/env python3
"""Plays the recorded playthrough back through the real program with no display and checks
the save file it leaves: the game was won in the last level after three timed levels.

    playthrough_test.py SPRINDLE DATA_WIN
"""
import gzip
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import sprinsave  # noqa: E402


def find_save(root):
    for folder, _, files in os.walk(root):
        if "SprinSave.sav" in files:
            return os.path.join(folder, "SprinSave.sav")
    return None


def main():
    program, data = sys.argv[1], sys.argv[2]
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        record = os.path.join(scratch, "playthrough.rec")
        with gzip.open(os.path.join(HERE, "playthrough.rec.gz"), "rb") as z, open(record, "wb") as out:
            out.write(z.read())
        home = os.path.join(scratch, "data")
        os.mkdir(home)
        env = dict(os.environ, SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy", XDG_DATA_HOME=home,
                   LP_NUM_THREADS="2")
        try:
            run = subprocess.run([program, "-game", data, "-playback", record], env=env, timeout=300,
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        except subprocess.TimeoutExpired:
            sys.exit("the playthrough did not end within 5 minutes")
        if run.returncode != 0:
            print(run.stdout[-3000:])
            failures.append("exit code %d" % run.returncode)
        path = find_save(home)
        if not path:
            sys.exit("no SprinSave.sav under the save area; " + "; ".join(failures))
        with open(path, "rb") as f:
            save = sprinsave.parse(f.read())
    print(save)
    if save.get("win") != 1:
        failures.append("win %r" % save.get("win"))
    if save.get("seeds") != 231:
        failures.append("seeds byte %r (999 stored in one byte is 231)" % save.get("seeds"))
    if save.get("room") != 4:
        failures.append("room %r, not the last level (4)" % save.get("room"))
    times = save.get("times") or []
    if len(times) != 30 or any(t == "00.00" for t in times[:3]):
        failures.append("level times %r" % times[:3])
    if failures:
        sys.exit("; ".join(failures))
    print("won in", times[:3])


if __name__ == "__main__":
    main()
