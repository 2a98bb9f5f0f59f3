#!/usr/bin/env python3
"""Steam at the runner's start, as a player without the Steam library runs a game
that names an app id: a copy of the bare runner in a scratch folder plays the game
-headless; "steam_appid.txt" beside it holds the id's digits, the debug output
shows the five failure lines in order, and the game goes on (exit 0). A game with
app id 0 writes no file and tries no library.

    steam_start_test.py RUNNER STEAM_GAME PLAIN_GAME
"""
import os
import shutil
import subprocess
import sys
import tempfile


def check(condition, message, err=""):
    if not condition:
        print("FAILED:", message)
        print("--- stderr\n" + err)
        sys.exit(1)


def run(runner, game):
    env = dict(os.environ, SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy")
    env.pop("LD_LIBRARY_PATH", None)  # no library found by name either
    done = subprocess.run([runner, "-headless", "-game", game], capture_output=True, text=True, timeout=240,
                          env=env, cwd=os.path.dirname(runner))
    return done.returncode, done.stdout + done.stderr


def main():
    runner, steam_game, plain_game = sys.argv[1:4]
    with tempfile.TemporaryDirectory() as folder:
        copy = os.path.join(folder, "runner")
        shutil.copy2(runner, copy)
        appid = os.path.join(folder, "steam_appid.txt")

        code, out = run(copy, plain_game)
        check(code == 0, f"app id 0: exit {code}", out)
        check(not os.path.exists(appid), "app id 0 wrote steam_appid.txt", out)
        check("Steam_Init" not in out and "steam_api" not in out, "app id 0 tried Steam", out)

        code, out = run(copy, steam_game)
        check(code == 0, f"exit {code}: the game goes on without Steam", out)
        check(os.path.exists(appid), "no steam_appid.txt beside the program", out)
        with open(appid, "rb") as f:
            check(f.read() == b"12345", "steam_appid.txt holds the id's digits and nothing else", out)
        lines = [
            f"steamfile:{folder}/steam_appid.txt\n",
            "Steam_Init\n",
            "ERROR: Failed to load libsteam_api.so error ",
            "Failed LoadSteamLib() call: Error loading libsteam_api.so\n",
            "SteamInit failed: Error loading libsteam_api.so\n",
        ]
        at = 0
        for line in lines:
            found = out.find(line, at)
            check(found >= 0, f"{line!r} missing or out of order", out)
            at = found + len(line)
        check("Not shutting down steam as it is not initialised" in out, "the shutdown line", out)
    print("ok")


if __name__ == "__main__":
    main()
