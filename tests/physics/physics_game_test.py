#!/usr/bin/env python3
"""The bare runner plays physics_game (make_physics_game.py says what is in it) with
a real window driver and no display, under the sanitizers of the test build:

- a box resting on the ground raises one collision event on each of the two
  instances per step, until the bodies fall asleep;
- a ball falling through a sensor raises the sensor's events once, then lands on
  the ground and destroys itself in its own event: the ground still receives its
  event of that record, and nothing is raised for the ball afterwards;
- the 33rd collision category owner reports its error and falls through the ground;
- the ground's event with a stone that lands later goes to the next room, in the
  middle of the delivery: there the persistent keeper has a body in the new room's world and a
  crate lands on it; the game ends at step 120 with nothing reported by the
  sanitizers and no further error.

    physics_game_test.py RUNNER GAME
"""
import os
import subprocess
import sys

CATEGORY_ERROR = ("Unable to assign a collision category for object obj_late.\n"
                  "Consider using parenting to reduce collision overheads where possible.")


def check(condition, message, out="", err=""):
    if not condition:
        print("FAILED:", message)
        print("--- stdout\n" + out[-20000:] + "\n--- stderr\n" + err[-20000:])
        sys.exit(1)


def frames(lines):
    """The event lines printed after each "step" line, one list per step."""
    steps = []
    for line in lines:
        if line == "step":
            steps.append([])
        elif steps and line and line[0].islower() and " " in line and not line.startswith("of "):
            steps[-1].append(line)
    return steps


def main():
    runner, game = sys.argv[1:3]
    env = dict(os.environ, SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy")
    done = subprocess.run([runner, "-noerrors", "-game", game], capture_output=True, text=True, timeout=300,
                          env=env, cwd=os.path.dirname(runner))
    out, err = done.stdout, done.stderr
    for marker in ("AddressSanitizer", "LeakSanitizer", "runtime error:"):
        check(marker not in out + err, "the sanitizers report nothing (" + marker + ")", out, err)
    # The category error is a runtime error: the run ends with exit code 1.
    check(done.returncode == 1, "the game ends after its one runtime error, exit %d" % done.returncode, out, err)
    check(out.count("ERROR!!! ::") == 1 and CATEGORY_ERROR in out, "one error: the 33rd category", out, err)

    steps = frames(out.splitlines())
    check(len(steps) == 120, "120 steps, then game_end (got %d)" % len(steps), out, err)
    every = [line for step in steps for line in step]
    check(every.count("ball ground") == 1 and every.count("ground ball") == 1,
          "the ball destroyed in its own event: the ground still gets that record's event, then nothing",
          out, err)
    landed = next(n for n, step in enumerate(steps) if "ground ball" in step)
    check("ball ground" in steps[landed], "both events of the ball's landing in one step", out, err)
    check(every.count("ground stone") == 1, "the stone's landing switches rooms once", out, err)
    switch = next(n for n, step in enumerate(steps) if "ground stone" in step)
    check(landed < switch, "the ball lands before the stone", out, err)
    first, second = steps[:switch + 1], steps[switch + 1:]
    before = [line for step in first for line in step]

    for step in steps:
        check(step.count("box ground") == step.count("ground box") <= 1,
              "at most one event on each instance of the resting pair per step: %s" % step, out, err)
    resting = [n for n, step in enumerate(first) if "box ground" in step]
    check(resting and resting[0] == 0 and resting == list(range(len(resting))),
          "the resting pair raises its events from the first step on, every step: %s" % resting, out, err)
    check(len(resting) < switch, "until the library puts them to sleep (%d steps)" % len(resting), out, err)

    check(every.count("sensor ball") == 1 and every.count("ball sensor") == 1,
          "the sensor raises its events once", out, err)
    passed = next(n for n, step in enumerate(steps) if "sensor ball" in step)
    check(passed < landed, "through the sensor, then onto the ground", out, err)

    check("late ground" not in every, "the 33rd owner touches nothing through categories", out, err)
    check("filler" not in every, "static bodies raise nothing", out, err)

    check(not any("keeper" in line or "crate" in line for line in before),
          "nothing of the second room before the switch", out, err)
    crate = [n for n, step in enumerate(second) if "crate keeper" in step]
    check(crate and all(s.count("crate keeper") == s.count("keeper crate") <= 1 for s in second),
          "the carried keeper's new body meets the crate in the new world", out, err)
    print("ok: %d steps, box events in %d, ball landed at step %d, crate events in %d" %
          (len(steps), len(resting), landed + 1, len(crate)))


if __name__ == "__main__":
    main()
