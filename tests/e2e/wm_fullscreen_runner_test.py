#!/usr/bin/env python3
"""Under Xvfb (1280 x 720) with openbox: the bare runner plays games that have no rule
of their own for full screen, and the window manager makes the window full screen
(_NET_WM_STATE_FULLSCREEN, as its full-screen key or wmctrl does) and then takes that
back. Within a generous deadline the window covers the screen and the X server's image
shows the game's picture scaled to it as the runner's own full screen draws it: a
16:9 game fills the screen to its corners; a 4:3 game that keeps its aspect is
960 x 720 in the middle, with bars of its window colour left and right. Back in a
window, the window has its size again and the picture fills it.

    xvfb-run -a -s "-screen 0 1280x720x24" wm_fullscreen_runner_test.py RUNNER EXAMPLE_WIN LETTERBOX_WIN
"""
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from runner_picture import EXAMPLE, LETTERBOX, Step, in_a_window, play  # noqa: E402
from xdisplay import window_manager  # noqa: E402

SCREEN = (1280, 720)


def over_the_screen(game, rect):
    if rect != (0, 0) + SCREEN:
        return "the window is at %d,%d, %d x %d, not over the screen" % rect
    return None


STEPS = (Step("before full screen", [], (), in_a_window, 90),
         Step("in full screen", ["-b", "add,fullscreen"], ("FULLSCREEN",), over_the_screen, 30),
         Step("back in a window", ["-b", "remove,fullscreen"], (), in_a_window, 30))


def main():
    runner, example, letterbox = (os.path.abspath(a) for a in sys.argv[1:4])
    problems = []
    with window_manager(), tempfile.TemporaryDirectory() as scratch:
        for data, game in ((example, EXAMPLE), (letterbox, LETTERBOX)):
            problem = play(runner, data, game, scratch, STEPS, "wm_fullscreen_%s.png" % game.title.lower())
            if problem:
                problems.append(problem)
            else:
                print("%s: the window manager's full screen scales the picture to the screen and back" % game.title)
    if problems:
        sys.exit("\n".join(problems))


if __name__ == "__main__":
    main()
