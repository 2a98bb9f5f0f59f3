#!/usr/bin/env python3
"""action_execute_script through callbuiltins on a bytecode game: the action runs
the script with its five arguments and answers what the script returns; a script
that does not exist answers undefined.

usage: action_execute_script_test.py CALLBUILTINS GAME
"""
import json
import os
import subprocess
import sys

TOOL, GAME = sys.argv[1], sys.argv[2]

# The game's scripts: 0 returns 42, 3 returns the string "script three".
calls = [
    ["action_execute_script", 0, 1, 2, 3, 4, "five"],
    ["action_execute_script", 3, "one", 2, 3, 4, 5],
    ["action_execute_script", 99, 1, 2, 3, 4, 5],
    ["action_execute_script", -1, 1, 2, 3, 4, 5],
]
want = [
    {"call": 0, "kind": "number", "value": 42},
    {"call": 1, "kind": "string", "value": "script three", "bytes": b"script three".hex()},
    {"call": 2, "kind": "undefined", "value": None},
    {"call": 3, "kind": "undefined", "value": None},
]

env = dict(os.environ, SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy")
done = subprocess.run([TOOL, "-game", GAME, "-noaudio", "-"], input=json.dumps(calls), capture_output=True,
                      text=True, env=env, timeout=120)
got = [json.loads(line) for line in done.stdout.splitlines() if line.startswith('{"call"')]
failures = []
if done.returncode != 0:
    failures.append(f"the tool ended with {done.returncode}: {done.stderr[-2000:]}")
if got != want:
    failures.append(f"results {got!r}, want {want!r}")
for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
