#!/usr/bin/env python3
"""Skeleton animation events in the bare runner, playing frames on SDL's offscreen
driver. The skeleton_events fixture has two instances of its skeleton sprite:
oDrawn draws it with draw_self, oTested is invisible and only poses it through
collision_point in its step event. Each event the animation keys reaches the
instance whose draw or collision test advanced it: its animation-event code
prints its name, event_data's size and the value under each key. The values
wanted are read from the skeleton's own JSON (an event's own int, float and
string, else its event data's). After the four, the next step prints
event_data again: -1, no map left.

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
    headers = ("drawn event", "tested event")
    blocks = {header: [] for header in headers}
    at = next((i for i, line in enumerate(lines) if line in headers), len(lines))
    while at < len(lines) and lines[at] in headers:
        blocks[lines[at]] += lines[at:at + 12]
        at += 12
    for header in headers:
        wanted = expected(skeleton, header)
        if blocks[header] != wanted:
            failures.append("%s: the two events' maps\n  wanted %s\n  got    %s" % (header, wanted, blocks[header]))
    if lines[at:at + 2] != ["after", "-1"]:
        failures.append("event_data is -1 after the events, got %s" % lines[at:at + 2])
    if failures:
        print("FAILED:", "\n".join(failures))
        print("--- stdout\n" + out + "\n--- stderr\n" + err)
        sys.exit(1)


if __name__ == "__main__":
    main()
