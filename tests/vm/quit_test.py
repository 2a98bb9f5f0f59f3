#!/usr/bin/env python3
"""A quit while code loops, in the runner, on the games of make_quit_games.py:

nested: in each game a Step event starts a nested run that loops (script_execute,
  event_user, the Create of instance_create_depth, the Destroy of
  instance_destroy) and then uses what that run left. SIGTERM (and
  SIGINT, SIGHUP on the first game) while it loops must end every run on the way
  down: the Step goes no further (no "result:" line, no fatal error), the Game End
  event runs and the program exits with 0. In vm_quit_room a SIGTERM while the
  room's first Create loops ends that Create only: the next one runs, and the Game
  End shows what it set. In vm_quit_walk a SIGTERM while the first Destroy of
  instance_destroy(obj_worker) loops (three workers) must end the walk there: the
  worker whose Destroy was stopped and the two not reached stay alive, so the
  game's end runs the Clean Up of all three, which appends "clean up ID" to
  cleanup.txt: three lines, one for each worker. vm_quit_walk_layer and
  vm_quit_walk_layer_destroy do the same with layer_destroy_instances and
  layer_destroy of the workers' layer. In vm_quit_cleanup a SIGTERM while the
  room's first Create loops (before it sets list) cuts that Create: the game's end
  runs no Room End, Game End or Clean Up for that instance (each reads list,
  never set), and runs the
  Clean Up of the next one, whose Create ran whole after the quit;
  vm_quit_cleanup_nested does the same with the loader made by a Step
  (instance_create_depth).
save (under xvfb-run): vm_quit_save's Game End events write 20,000 lines with
  file_text_* and fill and save a buffer, after its Step's loop was ended by the
  window's close (openbox's close, wmctrl -c) or by SIGTERM: both files must be
  whole, byte for byte what Python makes of the same lines and numbers. The first
  nested game is ended by the window's close too.

    quit_test.py nested|save RUNNER FIXTURES_DIR
"""
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tools"))
sys.path.insert(0, os.path.join(HERE, "..", "shell"))
sys.path.insert(0, HERE)
from life_test import Run, read, wait_for  # noqa: E402
from make_quit_games import COUNT, KINDS, LINE  # noqa: E402
from xdisplay import display_env, window_manager  # noqa: E402

# Generous: a loaded machine and the sanitizers; the runner answers a quit at once.
START_BOUND = 120
END_BOUND = 60
failures = []


def offscreen_env(folder):
    return dict(os.environ, SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy", LP_NUM_THREADS="2",
                XDG_DATA_HOME=os.path.join(folder, "data"))


def play(runner, fixtures, name, env, folder, quit, label):
    """Starts the game, waits for its loop, quits it by quit(run); answers (exit code
    or None, output)."""
    run = Run([runner, "-game", os.path.join(fixtures, name + ".win")], folder, env, label)
    looping = wait_for(lambda: "looping" in read(run.out) or not run.alive(), START_BOUND)
    if not looping or "looping" not in read(run.out):
        run.end(0)
        return None, "never looped\n" + read(run.out) + read(run.err)
    time.sleep(0.5)
    quit(run)
    code = run.end(END_BOUND)
    return code, read(run.out) + read(run.err)


def excerpt(out):
    """The error lines (before a leak report's stacks), then the output's end."""
    errors = [line for line in out.splitlines() if "ERROR" in line or "not set" in line or "value" in line]
    return "\n".join(errors[:10]) + "\n...\n" + out[-2000:]


def check_ended(label, code, out, want_lines):
    if code != 0:
        failures.append("%s: exit code %s, not 0\n--- output\n%s" % (label, code, excerpt(out)))
    for line in want_lines:
        if line not in out.splitlines():
            failures.append("%s: no line %r (the Game End event did not run whole)" % (label, line))
    for bad in ("result:", "FATAL", "ERROR", "Sanitizer", "runtime error"):
        if bad in out:
            failures.append("%s: %r in the output" % (label, bad))


def by_signal(number):
    return lambda run: run.signal(number)


def nested(runner, fixtures):
    cases = [(kind, signal.SIGTERM, ["step", "looping", "game end"]) for kind in KINDS]
    cases += [("script", signal.SIGINT, ["step", "looping", "game end"]),
              ("script", signal.SIGHUP, ["step", "looping", "game end"])]
    # The quit ends the loading Create only: the room's next Create still runs, and the
    # Game End finds what it set.
    cases += [("room", signal.SIGTERM, ["looping", "game end kept"])]
    for kind, number, want in cases:
        label = "%s, %s" % (kind, signal.Signals(number).name)
        folder = tempfile.mkdtemp(prefix="quit_nested_")
        try:
            code, out = play(runner, fixtures, "vm_quit_" + kind, offscreen_env(folder), folder, by_signal(number),
                             "run")
            print("%s: exit code %s, game end %s" % (label, code, "game end" in out))
            check_ended(label, code, out, want)
        finally:
            shutil.rmtree(folder, ignore_errors=True)


def walk(runner, fixtures, name):
    label = "%s, SIGTERM" % name
    folder = tempfile.mkdtemp(prefix="quit_walk_")
    try:
        code, out = play(runner, fixtures, name, offscreen_env(folder), folder, by_signal(signal.SIGTERM),
                         "run")
        check_ended(label, code, out, ["step", "looping", "game end"])
        if out.splitlines().count("looping") != 1:
            failures.append("%s: %d Destroy events began, not 1" % (label, out.splitlines().count("looping")))
        path = os.path.join(folder, "data", "QuitWalk", "cleanup.txt")
        lines = open(path, "rb").read().decode().splitlines() if os.path.exists(path) else []
        print("%s: exit code %s, clean up lines %r" % (label, code, lines))
        # The room's one placed instance is 100001; the workers are the next three.
        workers = {"clean up %d" % n for n in (100002, 100003, 100004)}
        if len(lines) != 3 or set(lines) != workers:
            failures.append("%s: the Clean Up of each of the three workers: %r" % (label, lines))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def cleanup(runner, fixtures, name, whole):
    """whole: the one instance whose creation the quit did not cut."""
    label = "%s, SIGTERM" % name
    folder = tempfile.mkdtemp(prefix="quit_cleanup_")
    try:
        code, out = play(runner, fixtures, name, offscreen_env(folder), folder, by_signal(signal.SIGTERM), "run")
        check_ended(label, code, out, ["looping", "game end"])
        if "not set before reading it" in out:
            failures.append("%s: an event of the game's end read what a cut Create never set" % label)
        path = os.path.join(folder, "data", "QuitCleanUp", "cleanup.txt")
        lines = open(path, "rb").read().decode().splitlines() if os.path.exists(path) else []
        print("%s: exit code %s, clean up lines %r" % (label, code, lines))
        if lines != ["clean up %d" % whole]:
            failures.append("%s: only the Clean Up of %d: %r" % (label, whole, lines))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def close_window(title):
    def close(run):
        if subprocess.run(["wmctrl", "-c", title], env=display_env()).returncode != 0:
            failures.append("%s: wmctrl found no window to close" % title)
    return close


def expected_files():
    # file_text_writeln ends a line with CR LF.
    return {"lines.txt": (LINE + "\r\n").encode() * COUNT,
            "numbers.bin": b"".join(struct.pack("<I", n) for n in range(COUNT))}


def save(runner, fixtures):
    env_of = lambda folder: display_env(XDG_DATA_HOME=os.path.join(folder, "data"))  # noqa: E731
    with window_manager():
        for how, quit in (("the window closed", close_window("QuitSave")), ("SIGTERM", by_signal(signal.SIGTERM))):
            label = "save, " + how
            folder = tempfile.mkdtemp(prefix="quit_save_")
            try:
                code, out = play(runner, fixtures, "vm_quit_save", env_of(folder), folder, quit, "run")
                check_ended(label, code, out, ["saved lines.txt", "saved numbers.bin"])
                area = os.path.join(folder, "data", "QuitSave")
                for name, want in expected_files().items():
                    path = os.path.join(area, name)
                    got = open(path, "rb").read() if os.path.exists(path) else None
                    print("%s: %s %s bytes (%d meant)" % (label, name, None if got is None else len(got), len(want)))
                    if got != want:
                        failures.append("%s: %s is not whole: %s bytes of %d" % (
                            label, name, None if got is None else len(got), len(want)))
            finally:
                shutil.rmtree(folder, ignore_errors=True)
        label = "script, the window closed"
        folder = tempfile.mkdtemp(prefix="quit_nested_")
        try:
            code, out = play(runner, fixtures, "vm_quit_script", env_of(folder), folder,
                             close_window("QuitNested_script"), "run")
            print("%s: exit code %s, game end %s" % (label, code, "game end" in out))
            check_ended(label, code, out, ["step", "looping", "game end"])
        finally:
            shutil.rmtree(folder, ignore_errors=True)


def main():
    mode, runner, fixtures = sys.argv[1:4]
    if mode == "nested":
        nested(runner, fixtures)
        for name in ("vm_quit_walk", "vm_quit_walk_layer", "vm_quit_walk_layer_destroy"):
            walk(runner, fixtures, name)
        # The loader, whose Create the quit cut, was never whole: no Clean Up. In
        # vm_quit_cleanup the keeper's Create (100002) ran whole after the quit; in
        # the nested game (the loader made by a Step) the keeper (100001) came first.
        cleanup(runner, fixtures, "vm_quit_cleanup", 100002)
        cleanup(runner, fixtures, "vm_quit_cleanup_nested", 100001)
    else:
        save(runner, fixtures)
    for failure in failures:
        print("FAIL:", failure)
    print("FAILED" if failures else "passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
