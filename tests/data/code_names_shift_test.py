#!/usr/bin/env python3
"""sprindle binds the data file's code entries to its compiled functions by
position. Its own content loads; the same content with every code name moved one
place along (as a data file of another build would be) is refused at load with one
error naming the first position and both names, exit code 1.

usage: code_names_shift_test.py SPRINDLE GAMEPACK CONTENT_DIR
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile


def run(program, game, save):
    env = dict(os.environ, SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy", LP_NUM_THREADS="2",
               XDG_DATA_HOME=save)
    env.setdefault("ASAN_OPTIONS", "detect_leaks=0")
    done = subprocess.run([program, "-headless", "-game", game], env=env, capture_output=True, text=True,
                          timeout=240)
    return done.returncode, done.stdout, done.stderr


def main():
    sprindle, gamepack, content = sys.argv[1:4]
    failures = []
    work = tempfile.mkdtemp(prefix="code_names_shift")
    try:
        save = os.path.join(work, "save")
        os.mkdir(save)
        for shifted in (False, True):
            folder = os.path.join(work, "shifted" if shifted else "own")
            shutil.copytree(content, folder)
            with open(os.path.join(folder, "game.json")) as f:
                game = json.load(f)
            names = [entry["name"] for entry in game["code"]]
            assert len(names) > 2 and len(set(names)) == len(names)
            if shifted:
                for entry, name in zip(game["code"], names[1:] + names[:1]):
                    entry["name"] = name
                with open(os.path.join(folder, "game.json"), "w") as f:
                    json.dump(game, f)
            packed = os.path.join(folder, "data.win")
            subprocess.run([gamepack, "build", folder, "-o", packed], check=True)
            code, out, err = run(sprindle, packed, save)
            text = out + err
            message = ("Code entry 0 of the data file is %s, but the compiled game has %s there"
                       % (names[1], names[0]))
            if not shifted and (code != 0 or "Code entry" in text):
                failures.append("sprindle refused its own data file (exit %d):\n%s" % (code, text))
            if shifted:
                if code != 1:
                    failures.append("shifted names: exit %d, not 1:\n%s" % (code, text))
                # One error (the report on standard error; the log keeps its copy).
                if err.count(message) != 1 or err.count("Code entry ") != 1:
                    failures.append("shifted names: not exactly one error naming entry 0 and both names:\n%s" % text)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
