#!/usr/bin/env python3
"""Under Xvfb (1280 x 720) with openbox: the bare runner plays a sizeable 4:3 game that
keeps its aspect, and the window manager changes the window's size before anything
else has: it maximises the window and then restores it, and in another run it resizes
the window to a wide and then to a tall client area (wmctrl -e). Within a generous
deadline after each change the X server's image shows the picture at the largest 4:3
rectangle centred in the client area, with bars of the game's window colour beside it
(left and right, or above and below); restored, the picture fills the window again.

    xvfb-run -a -s "-screen 0 1280x720x24" wm_maximise_runner_test.py RUNNER LETTERBOX_WIN
"""
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from runner_picture import LETTERBOX, Step, in_a_window, play  # noqa: E402
from xdisplay import window_manager  # noqa: E402

SCREEN = (1280, 720)
MAXIMISED = ("MAXIMIZED_VERT", "MAXIMIZED_HORZ")


def maximised(game, rect):
    """The client area of a maximised window: the screen's width, and the screen's
    height less the window manager's title bar."""
    x, y, w, h = rect
    if x != 0 or w != SCREEN[0] or not SCREEN[1] - 60 <= h <= SCREEN[1] or y + h > SCREEN[1]:
        return "the maximised window is at %d,%d, %d x %d, not over the screen below its title" % rect
    return None


def sized(width, height):
    def problem(game, rect):
        if rect[2:] != (width, height):
            return "the window is %d x %d, not %d x %d" % (rect[2:] + (width, height))
        return None
    return problem


RUNS = (
    ("maximised and restored",
     (Step("before the maximise", [], (), in_a_window, 90),
      Step("maximised", ["-b", "add," + ",".join(s.lower() for s in MAXIMISED)], MAXIMISED, maximised, 30),
      Step("restored", ["-b", "remove," + ",".join(s.lower() for s in MAXIMISED)], (), in_a_window, 30))),
    ("resized wide and then tall",
     (Step("before the resize", [], (), in_a_window, 90),
      Step("resized to 560 x 300", ["-e", "0,-1,-1,560,300"], (), sized(560, 300), 30),
      Step("resized to 400 x 400", ["-e", "0,-1,-1,400,400"], (), sized(400, 400), 30))),
)


def main():
    runner, letterbox = (os.path.abspath(a) for a in sys.argv[1:3])
    problems = []
    with window_manager(), tempfile.TemporaryDirectory() as scratch:
        for index, (name, steps) in enumerate(RUNS):
            problem = play(runner, letterbox, LETTERBOX, scratch, steps, "wm_maximise_%d.png" % index)
            if problem:
                problems.append(problem)
            else:
                print("%s, %s: the picture keeps its aspect between bars at each size" % (LETTERBOX.title, name))
    if problems:
        sys.exit("\n".join(problems))


if __name__ == "__main__":
    main()
