#!/usr/bin/env python3
"""The window manager's full screen raced with the game's own, under Xvfb (1280 x 720)
with openbox: the play game (F flips its full screen with window_set_fullscreen; its
window is 400 x 300 from its second step) gets its key and wmctrl's full-screen
toggle in quick turns, 30 ms apart, and in two storms of 4 s (the toggle 10 times a
second, the key at random moments 50 to 300 ms apart), and in two more storms with the
game's core busy (the game and two busy loops held to one core, so that its frames come
late and the window manager's notes pile up between them) while the game also flips its
full screen by itself every third step, and with the window manager answering late
(stopped while the game switches to full screen, going on half a second later: the
game's switch must stand, as the window manager never turned it down; the state read
meanwhile, and the size SDL notes for its own switch, are from before the request),
and, first, with no window manager at all: nobody carries the game's switch out, so
the game must come to read that it is still in a window.
After each, within a deadline, the window manager's state, the game's window_get_fullscreen() and the window agree: in
full screen the window covers the screen and the game's window is the screen's
size; in a window the window is 400 x 300 again, as the game says it is.

usage: wm_race_test.py PLAY_RUNNER PLAY_WIN   (under xvfb-run)
(tests/shell/PlayGame.cpp is the game; it logs its window's size and full-screen
flag every step.)
"""
import os
import random
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from xdisplay import display_env, net_wm_state, wait_for, window_info, window_manager, xdotool  # noqa: E402

TITLE = "Shell Play"
SCREEN = (0, 0, 1280, 720)
WINDOWED = (400, 300)
# k: the game's own key; w: the window manager's toggle.
SEQUENCES = ("kwkw", "wkwk", "kwwk", "wkkw", "kkww", "kwkwk", "wkwkw", "storm 1", "storm 2", "loaded storm 1",
             "loaded storm 2", "late answer")
NO_MANAGER = "no window manager"


def game_window(log):
    """The game's last line about its window: (width, height, full)."""
    try:
        lines = [line.split() for line in open(log).read().splitlines() if line.startswith("window ")]
    except OSError:
        return None
    return (int(lines[-1][1]), int(lines[-1][2]), int(lines[-1][4])) if lines else None


def problem(log, expected=None):
    full = "_NET_WM_STATE_FULLSCREEN" in net_wm_state(TITLE)
    _, info = window_info(TITLE)
    if len(info) < 4:
        return "no window"
    rect = (info["Absolute upper-left X"], info["Absolute upper-left Y"], info["Width"], info["Height"])
    game = game_window(log)
    if game is None:
        return "the game wrote nothing"
    if game[2] != int(full):
        return "window_get_fullscreen() is %d, the window manager's full screen %s" % (game[2], full)
    if expected is not None and full != expected:
        return "window_get_fullscreen() and the window manager say %s, not %s" % (full, expected)
    if full and rect != SCREEN:
        return "in full screen the window is at %r, not over the screen" % (rect,)
    if not full and rect[2:] != WINDOWED:
        return "in a window the window is %d x %d, not %d x %d" % (rect[2:] + WINDOWED)
    if game[:2] != rect[2:]:
        return "the game's window is %d x %d, the window %d x %d" % (game[:2] + rect[2:])
    return None


def window_id():
    return subprocess.run(["xdotool", "search", "--name", TITLE], capture_output=True, text=True,
                          env=display_env()).stdout.split()[0]


def game_key():
    subprocess.run(["xdotool", "key", "f"], env=display_env())


def toggle():
    subprocess.run(["wmctrl", "-r", TITLE, "-b", "toggle,fullscreen"], env=display_env())


def storm(rnd):
    end = time.monotonic() + 4
    key_at = time.monotonic()
    while time.monotonic() < end:
        toggle()
        if time.monotonic() >= key_at:
            game_key()
            key_at = time.monotonic() + rnd.uniform(0.05, 0.3)
        time.sleep(0.1)


def late_answer(manager, log):
    """The game switches to full screen while the window manager is stopped; it goes on
    half a second later, as a busy window manager answers late."""
    os.kill(manager.pid, signal.SIGSTOP)
    try:
        steps = len(open(log).read().splitlines())
        game_key()
        # The game has taken the key and made its request (its next steps are logged).
        wait_for(lambda: None if len(open(log).read().splitlines()) > steps + 5 else "not yet", 10)
        time.sleep(0.5)
    finally:
        os.kill(manager.pid, signal.SIGCONT)


def run_sequence(manager, runner, fixture, sequence, failures):
    with tempfile.TemporaryDirectory() as folder:
        log = os.path.join(folder, "log")
        # A loaded storm shares the game's core with two busy loops.
        pinned = ["taskset", "-c", str(max(os.sched_getaffinity(0)))] if sequence.startswith("loaded") else []
        flipping = os.path.join(folder, "flipping")
        program = subprocess.Popen(pinned + [runner, "-game", fixture], cwd=folder,
                                   env=display_env(SHELL_PLAY_LOG=log, SHELL_PLAY_STEPS=100000,
                                                   SHELL_PLAY_FLIP=3 if pinned else 0, SHELL_PLAY_FLIPPING=flipping),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        busy = [subprocess.Popen(pinned + [sys.executable, "-c", "while True: pass"]) for _ in range(2 if pinned else 0)]
        try:
            ready = wait_for(lambda: None if (game_window(log) or (0, 0))[:2] == WINDOWED and
                             window_info(TITLE)[1].get("Width") == WINDOWED[0] else "not yet", 60)
            if ready:
                failures.append("%s: the game's window never came" % sequence)
                return
            stormy = "storm" in sequence
            late = sequence == "late answer"
            if sequence == NO_MANAGER:
                # Without a window manager nobody gives the window the keyboard.
                xdotool("windowfocus", "--sync", window_id())
                game_key()
                switched = wait_for(lambda: None if (game_window(log) or (0, 0, 0))[2] == 1 else "not yet", 10)
                if switched:
                    failures.append("%s: the game never took its key" % sequence)
                    return
            elif late:
                late_answer(manager, log)
            elif stormy:
                if pinned:
                    open(flipping, "w").close()
                storm(random.Random(sequence))
                if pinned:
                    os.remove(flipping)
            for key in "" if stormy or late or sequence == NO_MANAGER else sequence:
                if key == "k":
                    game_key()
                else:
                    toggle()
                time.sleep(0.03)
            expected = True if late else False if sequence == NO_MANAGER else None
            left = wait_for(lambda: problem(log, expected), 10)
            print("%s: %s" % (sequence, left or "the window manager, the game and the window agree"))
            if left:
                failures.append("%s: %s" % (sequence, left))
        finally:
            for loop in busy:
                loop.kill()
                loop.wait()
            program.terminate()
            program.wait(10)


def main():
    runner, fixture = (os.path.abspath(a) for a in sys.argv[1:3])
    failures = []
    run_sequence(None, runner, fixture, NO_MANAGER, failures)
    with window_manager() as manager:
        for sequence in SEQUENCES:
            run_sequence(manager, runner, fixture, sequence, failures)
    for failure in failures:
        print("FAIL:", failure)
    print("FAILED" if failures else "passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
