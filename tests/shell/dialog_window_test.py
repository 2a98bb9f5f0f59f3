"""The dialogs in windows of our own under Xvfb (no window manager), driven with
xdotool: an asynchronous input query answered by typing, three messages shown one
after another in call order, the login answered and cancelled (its buffers zero
afterwards), a prompt of four lines growing its dialog and moving the buttons
down, a modal question answered Yes, show_message's box closed with Return, and
a fatal error answered with Abort
ending the run with code 1, and a query opened in the first room's Create event
staying above the game window with the keyboard focus (without a window manager
and under openbox).

usage: dialog_window_test.py <dialog runner> <fixture>
(run under xvfb-run; the display's screen is 1280x720)"""
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from xdisplay import display_env, xdotool  # noqa: E402

CAPTION = "Dialog Game"
MAIN_SIZE = (320, 240)


def stderr_tail(err, count=30):
    """What a failure report shows of the runner's stderr: from an X error's report
    on (its first lines name the failed request and the error), else the last lines."""
    start = err.find("X Error of failed request")
    lines = err[start:].splitlines() if start >= 0 else err.splitlines()[-count:]
    return "\n".join(lines)


def windows(name):
    """[(id, x, y, width, height)] of the mapped windows titled name."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^" + name + "$"], capture_output=True,
                         text=True, env=display_env()).stdout
    found = []
    for wid in out.split():
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], capture_output=True, text=True,
                                  env=display_env()).stdout
        values = dict(line.split("=", 1) for line in geometry.split())
        found.append((wid, int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])))
    return found


def dialogs(name):
    """The dialog windows titled name (the main window shares the game's caption)."""
    return [w for w in windows(name) if (w[3], w[4]) != MAIN_SIZE]


def wait_for_dialog(name, timeout=30):
    end = time.time() + timeout
    while time.time() < end:
        found = dialogs(name)
        if found:
            time.sleep(0.3)
            return found
        time.sleep(0.2)
    return []


def point_into(window, dx=None, dy=None):
    wid, x, y, w, h = window
    xdotool("mousemove", str(x + (w // 2 if dx is None else dx)), str(y + (8 if dy is None else dy)))
    time.sleep(0.2)


class Run:
    def __init__(self, runner, fixture, case, events):
        self.dir = tempfile.TemporaryDirectory()
        self.log = os.path.join(self.dir.name, "log")
        env = display_env(SHELL_DIALOG_LOG=self.log, SHELL_DIALOG_CASE=case, SHELL_DIALOG_EVENTS=events)
        self.kept = None
        self.process = subprocess.Popen([runner, "-game", fixture], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True, cwd=self.dir.name, env=env, start_new_session=True)

    def lines(self):
        if self.kept is not None:
            return self.kept
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return [line.rstrip("\n") for line in f]

    def events(self):
        return [json.loads(line) for line in self.lines() if line.startswith("{")]

    def wait_events(self, count, timeout=30):
        end = time.time() + timeout
        while time.time() < end and len(self.events()) < count:
            time.sleep(0.1)
        return self.events()

    def requests(self):
        return [int(line.split()[1]) for line in self.lines() if line.startswith("request ")]

    def finish(self):
        try:
            out, err = self.process.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            # The whole group: a message box's helper would keep the pipes open.
            os.killpg(self.process.pid, signal.SIGKILL)
            out, err = self.process.communicate()
        self.kept = self.lines()
        self.dir.cleanup()
        return self.process.returncode, out, err


def check_string(runner, fixture, failures):
    run = Run(runner, fixture, "string", 1)
    found = wait_for_dialog(CAPTION)
    if len(found) != 1:
        failures.append(f"query dialogs: {found}")
    else:
        point_into(found[0])
        xdotool("type", "--delay", "30", "Alice")
        xdotool("key", "Return")
    events = run.wait_events(1)
    code, _, err = run.finish()
    want = [{"id": run.requests()[0] if run.requests() else -1, "result": "Alice", "value": 0, "status": 1}]
    for event in events:
        event.pop("buffers_zero", None)
    if events != want:
        failures.append(f"query events {events}, want {want}; {stderr_tail(err)}")
    if code != 0:
        failures.append(f"query run exit {code}; {stderr_tail(err)}")


def check_messages(runner, fixture, failures):
    run = Run(runner, fixture, "messages", 3)
    for turn in range(3):
        found = wait_for_dialog(CAPTION)
        if len(found) != 1:
            failures.append(f"message {turn}: dialogs on show {found}")
            break
        point_into(found[0])
        xdotool("key", "Return")
        run.wait_events(turn + 1, timeout=10)
        # The next one appears only after this answer was delivered.
        time.sleep(0.3)
    events = run.wait_events(3)
    code, _, err = run.finish()
    ids = [e.get("id") for e in events]
    if ids != run.requests() or len(ids) != 3 or any(e.get("status") != 1 for e in events):
        failures.append(f"messages: requests {run.requests()} events {events}; {stderr_tail(err)}")
    if code != 0:
        failures.append(f"messages run exit {code}; {stderr_tail(err)}")


def check_login(runner, fixture, failures, cancel):
    run = Run(runner, fixture, "login", 1)
    found = wait_for_dialog("Login")
    if len(found) != 1:
        failures.append(f"login dialogs: {found}")
    else:
        point_into(found[0])
        if cancel:
            xdotool("key", "Escape")
        else:
            xdotool("key", "Tab")
            xdotool("type", "x")
            xdotool("key", "Return")
    events = run.wait_events(1)
    code, _, err = run.finish()
    want = {"username": "", "password": "", "status": 0} if cancel else {"username": "me", "password": "x",
                                                                         "status": 3}
    got = events[0] if events else {}
    if {k: got.get(k) for k in want} != want or got.get("buffers_zero") != 1:
        failures.append(f"login (cancel {cancel}): {events}; {stderr_tail(err)}")
    if code != 0:
        failures.append(f"login run exit {code}; {stderr_tail(err)}")


def check_tall(runner, fixture, failures):
    run = Run(runner, fixture, "tall", 2)
    heights = []
    for turn in range(2):
        found = wait_for_dialog(CAPTION)
        if len(found) != 1:
            failures.append(f"tall {turn}: dialogs on show {found}")
            break
        wid, x, y, w, h = found[0]
        heights.append(h)
        # OK sits 23 pixels above the bottom edge, however much the form grew.
        point_into(found[0], dx=344, dy=h - 23)
        xdotool("click", "1")
        run.wait_events(turn + 1, timeout=10)
        time.sleep(0.3)
    events = run.wait_events(2)
    code, _, err = run.finish()
    if code != 0:
        failures.append(f"tall run exit {code}; {stderr_tail(err)}")
    if len(heights) == 2 and heights[0] < heights[1] + 40:
        failures.append(f"a four-line prompt did not grow the dialog: {heights}")
    if [e.get("status") for e in events] != [1, 1]:
        failures.append(f"OK below a grown prompt: {events}")


def check_question(runner, fixture, failures, case="question", want="question 1"):
    run = Run(runner, fixture, case, 1)
    found = wait_for_dialog(CAPTION)
    if len(found) != 1:
        failures.append(f"question boxes: {found}")
    else:
        point_into(found[0], dy=found[0][4] // 2)
        xdotool("key", "Return")
    code, _, err = run.finish()
    if want not in run.lines() or code != 0:
        failures.append(f"modal {case}: exit {code} lines {run.lines()}; {stderr_tail(err)}")


def check_fatal(runner, fixture, failures):
    run = Run(runner, fixture, "fatal", 1)
    found = wait_for_dialog("Code Error")
    if len(found) != 1:
        failures.append(f"error dialogs: {found}")
    else:
        wid, x, y, w, h = found[0]
        # Abort sits at the bottom left; Escape and the close request are ignored.
        point_into(found[0], dx=40, dy=h // 2)
        xdotool("key", "Escape")
        time.sleep(0.5)
        if len(dialogs("Code Error")) != 1:
            failures.append("Escape ended the error dialog")
        point_into(found[0], dx=47, dy=h - 23)
        xdotool("click", "1")
    code, out, err = run.finish()
    lines = run.lines()
    if code != 1:
        failures.append(f"fatal run exit {code}; {stderr_tail(err)}")
    if "boom" not in out + err:
        failures.append("the report did not reach the console")
    if "error" not in lines:
        failures.append(f"the game did not raise the error: {lines}")


def stacking():
    """Client windows bottom to top: the window manager's list, or the root's
    children (XQueryTree's order) when none runs."""
    out = subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"], capture_output=True, text=True,
                         env=display_env()).stdout
    if "#" in out:
        return [int(w, 16) for w in out.split("#", 1)[1].replace(",", " ").split()]
    out = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True,
                         env=display_env()).stdout
    # xwininfo lists the children top to bottom.
    return [int(line.split()[0], 16) for line in reversed(out.splitlines()) if line.strip().startswith("0x")]


def check_create(runner, fixture, failures, manager):
    """A query opened in the first room's Create event, before the game window is
    first shown: once the window shows, the dialog is above it and has the keys."""
    wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          env=display_env()) if manager else None
    label = "with a window manager" if manager else "without a window manager"
    try:
        if wm:
            time.sleep(1)
        xdotool("mousemove", "0", "0")
        run = Run(runner, fixture, "create", 1)
        found = wait_for_dialog(CAPTION)
        end = time.time() + 30
        while time.time() < end and not [w for w in windows(CAPTION) if (w[3], w[4]) == MAIN_SIZE]:
            time.sleep(0.2)
        main_window = [w for w in windows(CAPTION) if (w[3], w[4]) == MAIN_SIZE]
        time.sleep(1)
        if len(found) != 1 or len(main_window) != 1:
            failures.append(f"create ({label}): dialogs {found}, game window {main_window}")
        else:
            dialog, game = int(found[0][0]), int(main_window[0][0])
            focus = subprocess.run(["xdotool", "getwindowfocus"], capture_output=True, text=True,
                                   env=display_env()).stdout.strip()
            if focus != str(dialog):
                failures.append(f"create ({label}): focus on {focus}, dialog {dialog}, game window {game}")
            order = stacking()
            if dialog in order and game in order and order.index(dialog) < order.index(game):
                failures.append(f"create ({label}): the dialog is under the game window ({order})")
            # Typed where the keyboard focus is: no pointer inside the dialog.
            xdotool("type", "--delay", "30", "Alice")
            xdotool("key", "Return")
        events = run.wait_events(1, timeout=10)
        code, _, err = run.finish()
        results = [e.get("result") for e in events]
        if results != ["Alice"] or code != 0:
            failures.append(f"create ({label}): answers {results}, exit {code}; {stderr_tail(err)}")
    finally:
        if wm:
            wm.terminate()
            wm.wait()


def main():
    runner, fixture = sys.argv[1], sys.argv[2]
    failures = []
    check_string(runner, fixture, failures)
    check_messages(runner, fixture, failures)
    check_login(runner, fixture, failures, cancel=False)
    check_login(runner, fixture, failures, cancel=True)
    check_tall(runner, fixture, failures)
    check_question(runner, fixture, failures)
    check_question(runner, fixture, failures, "message", "message shown")
    check_fatal(runner, fixture, failures)
    check_create(runner, fixture, failures, manager=False)
    check_create(runner, fixture, failures, manager=True)
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
