#!/usr/bin/env python3
"""A data file naming every gpu_* built-in binds at load in a second-format game,
and the same names fail the load of a first-format game (where they are not built-ins).

usage: gpu_names_bind_test.py RUNNER GAMEPACK FIXTURE_DIR
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile


def run(runner, game):
    env = dict(os.environ, SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy", LP_NUM_THREADS="2")
    env.setdefault("ASAN_OPTIONS", "detect_leaks=0")
    done = subprocess.run([runner, "-headless", "-game", game], env=env, capture_output=True, text=True,
                          timeout=120)
    return done.returncode, done.stdout + done.stderr


def main():
    runner, gamepack, fixture = sys.argv[1:4]
    with open(os.path.join(fixture, "game.json")) as f:
        game = json.load(f)
    names = [entry["name"] for entry in game["functions"]]
    assert names and all(n.startswith("gpu_") for n in names), "the fixture names gpu_* built-ins only"
    failures = []
    work = tempfile.mkdtemp(prefix="gpu_names")
    try:
        for major, should_bind in ((2, True), (1, False)):
            folder = os.path.join(work, "v%d" % major)
            os.mkdir(folder)
            game["header"]["majorVersion"] = major
            with open(os.path.join(folder, "game.json"), "w") as f:
                json.dump(game, f)
            packed = os.path.join(folder, "game.win")
            subprocess.run([gamepack, "build", folder, "-o", packed], check=True)
            code, text = run(runner, packed)
            missing = "Unable to find function"
            if should_bind and (code != 0 or missing in text or "Failed to load the game" in text):
                failures.append("second-format game did not bind its %d gpu_* names (exit %d):\n%s"
                                % (len(names), code, text))
            if not should_bind and (code == 0 or "Unable to find function %s" % names[0] not in text):
                failures.append("first-format game bound gpu_* names it does not have (exit %d):\n%s" % (code, text))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
