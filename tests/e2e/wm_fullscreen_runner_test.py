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
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import xwdshot  # noqa: E402
from xdisplay import (display_env, dump_screen, net_wm_state, read_xwd, wait_for, window_info,  # noqa: E402
                      window_manager)

SCREEN = (1280, 720)


class Game:
    def __init__(self, title, size, keep_aspect, room, window_colour):
        self.title = title
        self.size = size
        self.keep_aspect = keep_aspect
        self.room = room
        self.window_colour = window_colour


# tools/gamepack/example: 320 x 180, room colour 0x402010 (blue, green, red); its ball
# moves along the room's middle row, clear of the corners.
EXAMPLE = Game("Example", (320, 180), False, (0x10, 0x20, 0x40), None)
# tests/fixtures/letterbox_game: 320 x 240, keeps its aspect.
LETTERBOX = Game("Letterbox", (320, 240), True, (0x90, 0x60, 0x30), (0x20, 0xA0, 0x60))


def near(a, b):
    return all(abs(x - y) <= 2 for x, y in zip(a, b))


def picture_rect(game, x, y, w, h):
    """Where the game's picture lies in a client area at (x, y) of w x h: all of it,
    or for a game that keeps its aspect the largest rectangle of that aspect, centred."""
    if not game.keep_aspect:
        return x, y, w, h
    gw, gh = game.size
    if w * gh > h * gw:
        pw = h * gw // gh
        return x + (w - pw) // 2, y, pw, h
    ph = w * gh // gw
    return x, y + (h - ph) // 2, w, ph


def picture_problem(game, rect, pixel):
    """What is wrong with the screen inside the window's client area rect (None when the
    picture lies where picture_rect puts it, the bars beside it of the window colour)."""
    x, y, w, h = rect
    px, py, pw, ph = picture_rect(game, x, y, w, h)
    inside = [(px + 3, py + 3), (px + pw - 4, py + 3), (px + 3, py + ph - 4), (px + pw - 4, py + ph - 4),
              (px + pw * 7 // 8, py + ph * 9 // 10)]
    for cx, cy in inside:
        colour = pixel(cx, cy)
        if not near(colour, game.room):
            return "%d,%d is %r, not the room colour %r" % (cx, cy, colour, game.room)
    bars = []
    if px > x:
        bars += [(x + 3, cy) for cy in (y + 3, y + h // 2, y + h - 4)] + [(px - 4, y + h // 2)]
        bars += [(x + w - 4, cy) for cy in (y + 3, y + h // 2, y + h - 4)] + [(px + pw + 3, y + h // 2)]
    if py > y:
        bars += [(cx, y + 3) for cx in (x + 3, x + w // 2, x + w - 4)] + [(x + w // 2, py - 4)]
        bars += [(cx, y + h - 4) for cx in (x + 3, x + w // 2, x + w - 4)] + [(x + w // 2, py + ph + 3)]
    for cx, cy in bars:
        colour = pixel(cx, cy)
        if not near(colour, game.window_colour):
            return "%d,%d is %r, not the bar's window colour %r" % (cx, cy, colour, game.window_colour)
    return None


def play(runner, data, game, scratch):
    """Plays one game through the window manager's full screen and back; what went
    wrong, or None."""
    path = os.path.join(scratch, "screen.xwd")
    program = subprocess.Popen([runner, "-game", data], env=display_env(), cwd=scratch,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def shown(full_screen):
        def check():
            if program.poll() is not None:
                return "the runner ended (exit %d)" % program.returncode
            state = net_wm_state(game.title)
            if ("FULLSCREEN" in state) != full_screen:
                return "the window manager's state is %r" % state
            _, info = window_info(game.title)
            if len(info) < 4:
                return "no window"
            rect = (info["Absolute upper-left X"], info["Absolute upper-left Y"], info["Width"], info["Height"])
            if full_screen and rect != (0, 0) + SCREEN:
                return "the window is at %d,%d, %d x %d, not over the screen" % rect
            if not full_screen and rect[2:] != game.size:
                return "the window is %d x %d, not %d x %d" % (rect[2:] + game.size)
            if not dump_screen(path):
                return "no screen dump"
            return picture_problem(game, rect, read_xwd(path)[2])
        return check

    try:
        for step, wmctrl, full_screen, seconds in (("before full screen", None, False, 90),
                                                   ("in full screen", "add,fullscreen", True, 30),
                                                   ("back in a window", "remove,fullscreen", False, 30)):
            if wmctrl:
                subprocess.run(["wmctrl", "-r", game.title, "-b", wmctrl], check=True, env=display_env())
            problem = wait_for(shown(full_screen), seconds)
            if problem:
                if os.path.exists(path):
                    xwdshot.write_png("wm_fullscreen_%s.png" % game.title.lower(), xwdshot.read_xwd(path))
                return "%s, %s: %s" % (game.title, step, problem)
        return None
    finally:
        program.terminate()
        program.wait(10)


def main():
    runner, example, letterbox = (os.path.abspath(a) for a in sys.argv[1:4])
    problems = []
    with window_manager(), tempfile.TemporaryDirectory() as scratch:
        for data, game in ((example, EXAMPLE), (letterbox, LETTERBOX)):
            problem = play(runner, data, game, scratch)
            if problem:
                problems.append(problem)
            else:
                print("%s: the window manager's full screen scales the picture to the screen and back" % game.title)
    if problems:
        sys.exit("\n".join(problems))


if __name__ == "__main__":
    main()
