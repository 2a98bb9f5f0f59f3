#!/usr/bin/env python3
"""Under Xvfb: sprindle's window on a screen of the given size, seen from outside
(xwininfo, xwd). Once the menu shows, the window has the expected size, lies wholly
inside the screen, centred, and the menu's title colour (48/104/80) is drawn inside it.
On a screen too small for the game's 1024 x 576 window that is 512 x 288 (the
application surface halved); on a large enough one it is left as it is.

    xvfb-run -a -s "-screen 0 800x600x24" small_screen_test.py SPRINDLE DATA_WIN 800 600 512 288
"""
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import xwdshot  # noqa: E402
from xdisplay import display_env, window_info  # noqa: E402

TITLE = (48, 104, 80)


def problem_with(info, rows, screen, want):
    if not all(key in info for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")):
        return "no window yet"
    x, y = info["Absolute upper-left X"], info["Absolute upper-left Y"]
    w, h = info["Width"], info["Height"]
    if (w, h) != want:
        return "window %dx%d, not %dx%d" % (w, h, want[0], want[1])
    if x < 0 or y < 0 or x + w > screen[0] or y + h > screen[1]:
        return "window at %d,%d sticks out of the %dx%d screen" % (x, y, screen[0], screen[1])
    if abs(x - (screen[0] - w) // 2) > 1:
        return "window at x %d, not centred" % x
    if not any(all(abs(a - b) <= 2 for a, b in zip(rows[row][col], TITLE))
               for row in range(y, y + h) for col in range(x, x + w, 2)):
        return "no menu title inside the window"
    return None


def main():
    program, data = sys.argv[1], sys.argv[2]
    screen = (int(sys.argv[3]), int(sys.argv[4]))
    want = (int(sys.argv[5]), int(sys.argv[6]))
    with tempfile.TemporaryDirectory() as scratch:
        game = subprocess.Popen([program, "-game", data], env=display_env(XDG_DATA_HOME=scratch),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shot = os.path.join(scratch, "screen.xwd")
        problem = "the game ended"
        try:
            deadline = time.time() + 60
            while time.time() < deadline and game.poll() is None:
                time.sleep(1)
                _, info = window_info("Sprindle")
                with open(shot, "wb") as out:
                    if subprocess.run(["xwd", "-root", "-silent"], stdout=out).returncode != 0:
                        continue
                problem = problem_with(info, xwdshot.read_xwd(shot), screen, want)
                if problem is None:
                    break
        finally:
            game.terminate()
            game.wait(10)
    if problem:
        sys.exit(problem)
    print("on a %dx%d screen the window is %dx%d, centred, with the menu" % (screen + want))


if __name__ == "__main__":
    main()
