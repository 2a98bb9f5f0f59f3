#!/usr/bin/env python3
"""Under Xvfb with openbox: the window manager makes sprindle's window full screen
(_NET_WM_STATE_FULLSCREEN, as its full-screen key or wmctrl does). The game reads that
as full screen and its own rule (it plays in a window) puts the window back: within a
generous deadline the window is 1024 x 576 again, no longer full screen, and the menu
fills it, corner to corner, its title shown.

    xvfb-run -a -s "-screen 0 1280x720x24" wm_fullscreen_test.py SPRINDLE DATA_WIN
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import xwdshot  # noqa: E402
from xdisplay import display_env, dump_screen, net_wm_state, wait_for, window_info, window_manager  # noqa: E402

BACKGROUND = (224, 248, 207)
TITLE = (48, 104, 80)


def near(a, b):
    return all(abs(x - y) <= 2 for x, y in zip(a, b))


def shot(path):
    return xwdshot.read_xwd(path) if dump_screen(path) else None


def menu_fills_window(info, rows):
    """What is wrong with the window's picture (None when it is the whole menu)."""
    x, y = info["Absolute upper-left X"], info["Absolute upper-left Y"]
    w, h = info["Width"], info["Height"]
    corners = [(x + 4, y + 4), (x + w - 5, y + 4), (x + 4, y + h - 5), (x + w - 5, y + h - 5)]
    for cx, cy in corners:
        if not (0 <= cx < len(rows[0]) and 0 <= cy < len(rows)) or not near(rows[cy][cx], BACKGROUND):
            return "the window's corner %d,%d is %r, not the menu's background" % (cx, cy, rows[cy][cx])
    if not any(near(rows[row][col], TITLE) for row in range(y, y + h // 2) for col in range(x, x + w, 2)):
        return "no menu title in the window"
    return None


def main():
    program, data = sys.argv[1], sys.argv[2]
    with window_manager(), tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, "screen.xwd")
        game = subprocess.Popen([program, "-game", data], env=display_env(XDG_DATA_HOME=scratch),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            def menu_shown():
                if game.poll() is not None:
                    return "the game ended"
                _, info = window_info("Sprindle")
                if len(info) < 4:
                    return "no window yet"
                rows = shot(path)
                return menu_fills_window(info, rows) if rows else "no screen dump"

            problem = wait_for(menu_shown, 90)
            if problem:
                sys.exit("before full screen: " + problem)
            subprocess.run(["wmctrl", "-r", "Sprindle", "-b", "add,fullscreen"], check=True, env=display_env())

            def back_in_window():
                if game.poll() is not None:
                    return "the game ended"
                state = net_wm_state("Sprindle")
                if "FULLSCREEN" in state:
                    return "the window manager still has the window full screen (%s)" % state
                _, info = window_info("Sprindle")
                if (info.get("Width"), info.get("Height")) != (1024, 576):
                    return "window %rx%r" % (info.get("Width"), info.get("Height"))
                rows = shot(path)
                return menu_fills_window(info, rows) if rows else "no screen dump"

            problem = wait_for(back_in_window, 30)
            if problem:
                xwdshot.write_png("wm_fullscreen.png", xwdshot.read_xwd(path))
                sys.exit("after the window manager's full screen: " + problem)
            print("the window manager's full screen: the game put its window back, the menu fills it")
        finally:
            game.terminate()
            game.wait(10)


if __name__ == "__main__":
    main()
