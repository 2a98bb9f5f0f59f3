#!/usr/bin/env python3
"""Under Xvfb: starts sprindle in a real window and takes screenshots from outside (xwd)
until the menu shows after the intro, then checks the title (48/104/80) and the highlighted
"New game" (7/24/33) lie in their rows at 4 x the GUI positions, and that the game's cursor
sprite (the same dark colour) is drawn where the pointer is, kept by xdotool in the lower
right, clear of the menu. The last screenshot is kept as menu_screenshot.png in the working
directory (a CI artefact).

    xvfb-run -a -s "-screen 0 1024x576x24" menu_screenshot_test.py SPRINDLE DATA_WIN
"""
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import xwdshot  # noqa: E402
from xdisplay import xdotool  # noqa: E402

POINTER = (900, 480)


def rows_of(rows, colour, top, bottom):
    found = set()
    for y in range(top, min(bottom, len(rows))):
        for x in range(256, 768):
            if all(abs(a - b) <= 2 for a, b in zip(rows[y][x], colour)):
                found.add(y)
                break
    return found


def check(rows):
    title = rows_of(rows, (48, 104, 80), 0, 200)
    dark = rows_of(rows, (7, 24, 33), 0, 576)
    if not title or not dark:
        return "no title or no highlighted item"
    if max(title) > int(43.2 * 4) + 1 or min(title) < int((43.2 - 16) * 4) - 1:
        return "title rows %d..%d" % (min(title), max(title))
    if max(dark) > int(82 * 4) + 1 or min(dark) < int((82 - 8) * 4) - 1:
        return "New game rows %d..%d" % (min(dark), max(dark))
    px, py = POINTER
    if not any(all(abs(a - b) <= 2 for a, b in zip(rows[y][x], (7, 24, 33)))
               for y in range(py, py + 16) for x in range(px, px + 16)):
        return "no cursor sprite at the pointer"
    return None


def main():
    program, data = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as scratch:
        env = dict(os.environ, XDG_DATA_HOME=scratch, SDL_AUDIODRIVER="dummy", LP_NUM_THREADS="2")
        env["SDL_VIDEODRIVER"] = "x11"
        game = subprocess.Popen([program, "-game", data], env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        shot = os.path.join(scratch, "screen.xwd")
        problem = "no screenshot"
        rows = None
        try:
            deadline = time.time() + 60
            while time.time() < deadline and game.poll() is None:
                time.sleep(1)
                xdotool("mousemove", str(POINTER[0]), str(POINTER[1]))
                with open(shot, "wb") as out:
                    if subprocess.run(["xwd", "-root", "-silent"], stdout=out).returncode != 0:
                        continue
                rows = xwdshot.read_xwd(shot)
                problem = check(rows)
                if problem is None:
                    break
        finally:
            game.terminate()
            game.wait(10)
        if rows:
            xwdshot.write_png("menu_screenshot.png", rows)
    if problem:
        sys.exit(problem)
    print("the menu shows; menu_screenshot.png kept")


if __name__ == "__main__":
    main()
