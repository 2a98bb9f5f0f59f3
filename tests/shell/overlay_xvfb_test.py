"""The test game of OverlayGame.cpp ("hold" mode: it logs the wall clock at its room
start and ends six seconds later) in a real window under Xvfb, seen from outside
with xwd.

usage: overlay_xvfb_test.py debug <runner> <fixture>
       overlay_xvfb_test.py splash <runner> <fixture>

debug: with -debug the top of the window shows the timing bars (from x 0 between
y 10 and 19, in the colours of the frame's markers; white quarter marks at x 80,
160 and 240) and the white frame-rate text in its black outline above them;
without -debug the same rows hold the room's grey only.
splash: a 64 x 32 red "splash.png" beside the game: the first room starts about two
seconds later than without it, and while the splash runs the window shows the image
fitted by aspect ratio on black (rows 40 to 199 red, black above and below)."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from xdisplay import display_env, read_xwd, window_info  # noqa: E402

TITLE = "Shell Overlay"
ROOM_GREY = (0x40, 0x40, 0x40)


def png(width, height, rgb):
    def chunk(tag, body):
        return struct.pack(">I", len(body)) + tag + body + struct.pack(">I", zlib.crc32(tag + body))
    raw = b"".join(b"\0" + bytes(rgb) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


class Run:
    def __init__(self, runner, game, scratch, switches=()):
        self.log = os.path.join(scratch, "hold-%d.log" % time.monotonic_ns())
        env = display_env(OVERLAY_MODE="hold", OVERLAY_LOG=self.log, XDG_DATA_HOME=os.path.join(scratch, "data"))
        self.started = time.time()
        self.process = subprocess.Popen([runner, *switches, "-game", game], env=env, cwd=scratch,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)

    def window(self):
        """The window's top-left corner once it is shown."""
        while self.process.poll() is None:
            _, info = window_info(TITLE)
            if "Absolute upper-left X" in info:
                return info["Absolute upper-left X"], info["Absolute upper-left Y"]
            time.sleep(0.05)
        return None

    def finish(self):
        _, errors = self.process.communicate(timeout=120)
        if self.process.returncode != 0:
            raise SystemExit("runner failed (%d): %s" % (self.process.returncode, errors[-2000:]))
        for line in open(self.log):
            if line.startswith("room start "):
                return float(line.split()[2]) - self.started
        raise SystemExit("no room start")


def screenshot(scratch, left, top):
    path = os.path.join(scratch, "screen.xwd")
    # A window that goes away during the dump fails it: no picture this time.
    if subprocess.run(["xwd", "-root", "-silent", "-out", path], env=display_env(),
                      stderr=subprocess.DEVNULL).returncode != 0:
        return None
    _, _, pixel = read_xwd(path)
    return lambda x, y: pixel(left + x, top + y)


def near(a, b, tolerance=24):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))


def watch(run, scratch, check):
    """Screenshots every half second while the game runs, until check(at) finds
    nothing wrong; the last problems otherwise."""
    problems = ["no screenshot"]
    while run.process.poll() is None:
        # Asked again each time: the window is placed after it first shows.
        place = run.window()
        if not place:
            break
        at = screenshot(scratch, *place)
        problems = check(at) if at else problems
        if not problems:
            break
        time.sleep(0.5)
    return problems


def plain_top(at):
    top = [at(x, y) for x in range(0, 320, 3) for y in range(0, 21)]
    return [] if all(near(p, ROOM_GREY) for p in top) else ["without -debug the top rows are not the room's grey"]


# The bars start at x 0 ("Total", then the step's own bars over it, as long as the
# frame's share of a fifteenth of a second); the quarter marks are white.
BAR_COLOURS = [(0x80, 0, 0), (0x80, 0x80, 0x80), (0, 0xFF, 0), (0xFF, 0, 0), (0xFF, 0xFF, 0), (0x80, 0x80, 0)]


def debug_top(at):
    problems = []
    if not any(near(at(1, 15), colour, 40) for colour in BAR_COLOURS) or not near(at(1, 25), ROOM_GREY):
        problems.append("no bar at the left of the band: %s, below it %s" % (at(1, 15), at(1, 25)))
    for x in (80, 160, 240):
        if not any(near(at(x + dx, 15), (255, 255, 255)) for dx in (-1, 0, 1)):
            problems.append("no white quarter mark at x %d" % x)
    text = [at(x, y) for x in range(0, 48) for y in range(0, 10)]
    if sum(1 for p in text if near(p, (255, 255, 255), 40)) < 10:
        problems.append("no white frame-rate text at the top left")
    if sum(1 for p in text if near(p, (0, 0, 0), 30)) < 10:
        problems.append("no black outline around the frame-rate text")
    return problems


def debug(runner, game, scratch):
    failures = []
    for switches, check in (((), plain_top), (("-debug",), debug_top)):
        run = Run(runner, game, scratch, switches)
        failures += watch(run, scratch, check)
        run.finish()
    return failures


def splash(runner, fixture, scratch):
    failures = []
    plain = os.path.join(scratch, "plain")
    shown = os.path.join(scratch, "shown")
    for folder in (plain, shown):
        os.makedirs(folder)
        shutil.copy(fixture, os.path.join(folder, "game.win"))
    with open(os.path.join(shown, "splash.png"), "wb") as f:
        f.write(png(64, 32, (255, 0, 0)))

    # Load only ever slows a start, so the quicker of two plain starts is the fairer baseline.
    without_start = min(Run(runner, os.path.join(plain, "game.win"), scratch).finish() for _ in range(2))

    expected = {(160, 20): (0, 0, 0), (160, 230): (0, 0, 0), (160, 120): (255, 0, 0), (3, 120): (255, 0, 0),
                (316, 50): (255, 0, 0), (160, 190): (255, 0, 0)}

    def fitted(at):
        if not near(at(160, 120), (255, 0, 0)):
            return ["the splash never showed"]
        return ["splash pixel (%d, %d) is %s, not %s" % (x, y, at(x, y), colour)
                for (x, y), colour in expected.items() if not near(at(x, y), colour)]

    run = Run(runner, os.path.join(shown, "game.win"), scratch)
    failures += watch(run, scratch, fitted)
    with_start = run.finish()
    if not 1.5 <= with_start - without_start <= 10:
        failures.append("room start %.2f s with the splash, %.2f s without" % (with_start, without_start))
    return failures


def main():
    mode, runner, fixture = sys.argv[1:4]
    scratch = tempfile.mkdtemp(prefix="overlay_xvfb_")
    try:
        failures = {"debug": debug, "splash": splash}[mode](runner, fixture, scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()
