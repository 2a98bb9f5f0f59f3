#!/usr/bin/env python3
"""Plays a recorded playthrough back through the real program with no display and checks
the save file it leaves: the game was won in the last level after three timed levels.

    playthrough_test.py SPRINDLE DATA_WIN [RECORDING [MIN_PRESS_STEPS]]

RECORDING defaults to playthrough.rec.gz; with MIN_PRESS_STEPS every key press in the
recording must last at least that many steps (read from the record's key-down table).
"""
import gzip
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import sprinsave  # noqa: E402


RECORD = 5086  # one step of the input record
DOWN_TABLE = 4 + 1025 * 4 + 8  # offset of the 256 key-down bytes in a step


def short_presses(data, minimum):
    """(key, first step, steps) of every press held fewer than minimum steps; a press
    that the end of the recording cuts short (the game ended) is not one."""
    steps = len(data) // RECORD
    short = []
    for key in range(8, 256):
        run = 0
        for step in range(steps + 1):
            down = step < steps and data[step * RECORD + DOWN_TABLE + key] != 0
            if down:
                run += 1
            elif run:
                if run < minimum and step < steps:
                    short.append((key, step - run, run))
                run = 0
    return short


def find_save(root):
    for folder, _, files in os.walk(root):
        if "SprinSave.sav" in files:
            return os.path.join(folder, "SprinSave.sav")
    return None


def main():
    program, data = sys.argv[1], sys.argv[2]
    recording = sys.argv[3] if len(sys.argv) > 3 else "playthrough.rec.gz"
    min_press = int(sys.argv[4]) if len(sys.argv) > 4 else 0
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        record = os.path.join(scratch, "playthrough.rec")
        with gzip.open(os.path.join(HERE, recording), "rb") as z, open(record, "wb") as out:
            recorded = z.read()
            out.write(recorded)
        if min_press:
            short = short_presses(recorded, min_press)
            if short:
                failures.append("presses shorter than %d steps (key, step, steps): %r" % (min_press, short[:10]))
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
    if save.get("seeds") != 255:
        failures.append("seeds byte %r (the win's 999 saturates at 255, not 231)" % save.get("seeds"))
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
