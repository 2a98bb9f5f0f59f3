"""What the tests of the bare runner under a window manager share: the games they play,
where a game's picture lies in its window's client area and what is wrong there, and
a run of a game through steps of the window manager (wmctrl), each one checked in the
X server's image within a deadline."""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import xwdshot  # noqa: E402
from xdisplay import display_env, dump_screen, net_wm_state, read_xwd, wait_for, window_info  # noqa: E402

# The window manager's states a step names; those it does not name must be off.
WM_STATES = ("FULLSCREEN", "MAXIMIZED_VERT", "MAXIMIZED_HORZ")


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
# tests/fixtures/letterbox_game: 320 x 240, sizeable, keeps its aspect.
LETTERBOX = Game("Letterbox", (320, 240), True, (0x90, 0x60, 0x30), (0x20, 0xA0, 0x60))


class Step:
    """One step of a run: wmctrl's arguments after the window's (-b add,fullscreen;
    an empty list: nothing is done) that start it, the window manager's states that are on after it, what is wrong with the client
    area's place and size (a function of the game and (x, y, w, h), None when all is
    well), and the deadline in seconds."""

    def __init__(self, name, action, states, rect_problem, seconds):
        self.name = name
        self.action = action
        self.states = states
        self.rect_problem = rect_problem
        self.seconds = seconds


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


def in_a_window(game, rect):
    """The client area's problem in a plain window: it has the game's size."""
    if rect[2:] != game.size:
        return "the window is %d x %d, not %d x %d" % (rect[2:] + game.size)
    return None


def play(runner, data, game, scratch, steps, shot_name):
    """Plays one game through the steps; what went wrong, or None. On a failure the
    last screen dump is left as shot_name (a PNG) in the working folder."""
    path = os.path.join(scratch, "screen.xwd")
    program = subprocess.Popen([runner, "-game", data], env=display_env(), cwd=scratch,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def shown(step):
        def check():
            if program.poll() is not None:
                return "the runner ended (exit %d)" % program.returncode
            state = net_wm_state(game.title)
            if any(("_NET_WM_STATE_" + name in state) != (name in step.states) for name in WM_STATES):
                return "the window manager's state is %r" % state
            _, info = window_info(game.title)
            if len(info) < 4:
                return "no window"
            rect = (info["Absolute upper-left X"], info["Absolute upper-left Y"], info["Width"], info["Height"])
            problem = step.rect_problem(game, rect)
            if problem:
                return problem
            if not dump_screen(path):
                return "no screen dump"
            return picture_problem(game, rect, read_xwd(path)[2])
        return check

    try:
        for step in steps:
            if step.action:
                subprocess.run(["wmctrl", "-r", game.title, *step.action], check=True, env=display_env())
            problem = wait_for(shown(step), step.seconds)
            if problem:
                if os.path.exists(path):
                    xwdshot.write_png(shot_name, xwdshot.read_xwd(path))
                return "%s, %s: %s" % (game.title, step.name, problem)
        return None
    finally:
        program.terminate()
        program.wait(10)
