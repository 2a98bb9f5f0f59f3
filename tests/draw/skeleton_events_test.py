#!/usr/bin/env python3
"""Skeleton animation events in the bare runner, playing frames on SDL's offscreen
driver: the skeleton_events fixture draws its skeleton with draw_self, so each
event its animation keys reaches the object's animation-event code. That code
prints event_data's size and the value under each key; the values wanted are
read from the skeleton's own JSON (an event's own int, float and string, else its
event data's). The next step prints event_data again: -1, no map left.

    skeleton_events_test.py RUNNER GAME_WIN FIXTURE_DIR
"""
import json
import os
import subprocess
import sys

KEYS = ["name", "track", "integer", "float", "string"]


def shown(value):
    """A number as show_debug_message prints it."""
    if isinstance(value, str):
        return value
    return "%d" % value if float(value).is_integer() else "%.2f" % value


def expected(skeleton, header):
    lines = []
    for key in skeleton["animations"]["wave"]["events"]:
        data = skeleton["events"][key["name"]]
        values = [key["name"], 0, key.get("int", data.get("int", 0)), key.get("float", data.get("float", 0)),
                  key.get("string", data.get("string", ""))]
        lines += [header, "5"]
        for name, value in zip(KEYS, values):
            lines += [name, shown(value)]
    return lines


def main():
    runner, game, fixture = sys.argv[1:4]
    with open(os.path.join(fixture, "glow.json")) as f:
        skeleton = json.load(f)
    env = dict(os.environ, SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy")
    done = subprocess.run([runner, "-game", game], capture_output=True, text=True, timeout=240, env=env,
                          cwd=os.path.dirname(runner))
    out, err = done.stdout, done.stderr
    lines = out.splitlines()
    failures = []
    if done.returncode != 0:
        failures.append("the game ends with game_end, exit %d" % done.returncode)
    start = lines.index("drawn event") if "drawn event" in lines else len(lines)
    wanted = expected(skeleton, "drawn event") + ["after", "-1"]
    if lines[start:start + len(wanted)] != wanted:
        failures.append("the two events' maps, then event_data -1 after them:\n  wanted %s\n  got    %s"
                        % (wanted, lines[start:start + len(wanted)]))
    if failures:
        print("FAILED:", "\n".join(failures))
        print("--- stdout\n" + out + "\n--- stderr\n" + err)
        sys.exit(1)


if __name__ == "__main__":
    main()
