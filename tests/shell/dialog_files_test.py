"""The file choosers through a stand-in zenity first on PATH, which records its
argument vector and answers what the test asks: the filter and the proposed name,
the save dialog's overwrite question, a name that a shell would run arriving as
one argument, a failed chooser choosing nothing, and a chosen path outside the
file areas readable after an open dialog and writable after a save dialog; and
the chooser of a -game run; the game-file chooser of a runner given no game: a path with non-ASCII letters
is played, a cancelled chooser ends the run with code 1.

usage: dialog_files_test.py <callbuiltins> <dialog runner> <fixture>"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

STAND_IN = """#!/usr/bin/env python3
import json, os, sys
with open(os.environ["ZENITY_LOG"], "a") as f:
    f.write(json.dumps(sys.argv[1:]) + "\\n")
if os.environ.get("ZENITY_ANSWER"):
    print(os.environ["ZENITY_ANSWER"])
sys.exit(int(os.environ.get("ZENITY_STATUS", "0")))
"""


def run(tool, root, calls, answer="", status=0, game=None):
    log = os.path.join(root, "log")
    if os.path.exists(log):
        os.remove(log)
    env = dict(os.environ)
    env.update(PATH=os.path.join(root, "bin") + os.pathsep + env["PATH"], ZENITY_LOG=log, ZENITY_ANSWER=answer,
               ZENITY_STATUS=str(status))
    bundle = os.path.join(root, "bundle")
    line = [tool, "-dialogs", "-bundle", bundle, "-save", os.path.join(root, "save") + "/"]
    if game:
        env.update(SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy", LP_NUM_THREADS="2")
        line += ["-game", game, "-noaudio"]
    out = subprocess.run(line, input=json.dumps(calls), capture_output=True, text=True, cwd=bundle, env=env,
                         timeout=60)
    results = [json.loads(line) for line in out.stdout.splitlines() if line.startswith("{")]
    argvs = [json.loads(line) for line in open(log)] if os.path.exists(log) else []
    return [r.get("value") for r in results], argvs


def check_game_chooser(runner, fixture, root, failures):
    folder = os.path.join(root, "sp\u00e9l \u00fcber")
    os.makedirs(folder)
    game = os.path.join(folder, "g\u00e4me.win")
    shutil.copy(fixture, game)
    scratch = os.path.join(root, "scratch")
    os.makedirs(scratch)
    log = os.path.join(root, "log")
    for status, want in ((0, 0), (1, 1)):
        if os.path.exists(log):
            os.remove(log)
        env = dict(os.environ)
        env.update(PATH=os.path.join(root, "bin") + os.pathsep + env["PATH"], ZENITY_LOG=log, ZENITY_ANSWER=game,
                   ZENITY_STATUS=str(status), SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy",
                   LP_NUM_THREADS="2", SHELL_DIALOG_CASE="quit",
                   SHELL_DIALOG_LOG=os.path.join(scratch, "game.log"))
        run = subprocess.run([runner], capture_output=True, text=True, cwd=scratch, env=env, timeout=120)
        argvs = [json.loads(line) for line in open(log)] if os.path.exists(log) else []
        # (With no display SDL shows the message of a missing game through zenity too.)
        if argvs[:1] != [["--file-selection", "--file-filter=All Files (*.*) | *"]]:
            failures.append(f"game chooser arguments {argvs}")
        if run.returncode != want:
            failures.append(f"game chooser status {status}: exit {run.returncode}; {run.stderr[-300:]}")
        played = os.path.exists(env["SHELL_DIALOG_LOG"]) and "played" in open(env["SHELL_DIALOG_LOG"]).read()
        if played != (status == 0):
            failures.append(f"game chooser status {status}: played {played}")
        if played:
            os.remove(env["SHELL_DIALOG_LOG"])


def main():
    tool = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as root:
        for d in ("bin", "bundle", "save", "outside"):
            os.makedirs(os.path.join(root, d))
        chooser = os.path.join(root, "bin", "zenity")
        with open(chooser, "w") as f:
            f.write(STAND_IN)
        os.chmod(chooser, 0o755)
        outside = os.path.join(root, "outside", "data.txt")
        with open(outside, "w") as f:
            f.write("hello\n")

        # The filter and the name: the save dialog proposes notes.txt and asks
        # before overwriting; the open dialog proposes the name as given.
        values, argvs = run(tool, root, [["get_save_filename", "Text|*.txt", "notes"],
                                         ["get_open_filename_ext", "Images|*.png;*.gif|All|*.*", "pic",
                                          "/srv/pics", "Pick one"]], answer=outside)
        want = [["--file-selection", "--save", "--confirm-overwrite", "--filename=notes.txt",
                 "--file-filter=Text | *.txt"],
                ["--file-selection", "--title=Pick one", "--filename=/srv/pics/pic",
                 "--file-filter=Images | *.png *.gif", "--file-filter=All | *"]]
        if argvs != want:
            failures.append(f"argument vectors {argvs}")
        if values != [outside, outside]:
            failures.append(f"chosen paths {values}")

        # A name a shell would run stays one argument and runs nothing.
        name = "a;b$(touch pwned)`touch pwned2`"
        values, argvs = run(tool, root, [["get_save_filename", "Text|*.txt", name]], status=1)
        if argvs != [["--file-selection", "--save", "--confirm-overwrite", "--filename=" + name + ".txt",
                      "--file-filter=Text | *.txt"]]:
            failures.append(f"injected name: {argvs}")
        for where in (root, os.path.join(root, "bundle")):
            if any(n.startswith("pwned") for n in os.listdir(where)):
                failures.append("a shell ran the name in " + where)

        # A path longer than the path buffer is cut at a character boundary.
        long_path = "/tmp/" + "\u20ac" * 100
        values, _ = run(tool, root, [["get_open_filename", "", ""]], answer=long_path)
        if values != ["/tmp/" + "\u20ac" * 84]:
            failures.append(f"long path cut to {len(values[0].encode()) if values else None} bytes")

        # A chooser that fails chooses nothing and whitelists nothing.
        values, _ = run(tool, root, [["get_open_filename", "", ""], ["file_text_open_read", outside],
                                     ["get_save_filename", "", ""], ["file_text_open_write", outside]],
                        answer=outside, status=1)
        if values != ["", -1, "", -1]:
            failures.append(f"failed chooser: {values}")

        # Outside both areas: readable after an open dialog, writable only after
        # a save dialog.
        values, _ = run(tool, root, [["file_text_open_read", outside],
                                     ["get_open_filename", "Text|*.txt", ""],
                                     ["file_text_open_read", outside], ["file_text_read_string", {"$": 2}],
                                     ["file_text_open_write", outside],
                                     ["get_save_filename", "Text|*.txt", ""],
                                     ["file_text_open_write", outside]], answer=outside)
        if values[0] != -1 or values[1] != outside or values[2] == -1 or values[3] != "hello":
            failures.append(f"open whitelist: {values}")
        if values[4] != -1 or values[5] != outside or values[6] == -1:
            failures.append(f"save whitelist: {values}")

        # -dialogs keeps its meaning with a game: the chooser starts.
        values, argvs = run(tool, root, [["get_open_filename", "Text|*.txt", ""]], answer=outside,
                            game=sys.argv[3])
        if values != [outside] or len(argvs) != 1:
            failures.append(f"chooser in a game run: {values}, {argvs}")

        check_game_chooser(sys.argv[2], sys.argv[3], root, failures)

    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
