"""Under Xvfb with an 800 x 600 screen: a game whose window (3000 x 1000) is larger
than the screen gets a window inside the screen, its geometry read with xdotool; and
a run held by a dialog (the game file missing) ends on SIGTERM or SIGINT with exit
code 1, taking the dialog's processes with it.

usage: small_screen_test.py <runner> <big window fixture>
(run under xvfb-run -s "-screen 0 800x600x24")"""
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from xdisplay import display_env  # noqa: E402

SCREEN = (800, 600)


def wait_for(predicate, seconds):
    deadline = time.time() + seconds
    while time.time() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.2)
    return None


def window_geometry(name):
    """(x, y, width, height) of the first window with the name, by xdotool."""
    search = subprocess.run(["xdotool", "search", "--name", "^" + name + "$"], capture_output=True, text=True,
                            env=display_env())
    ids = search.stdout.split()
    if not ids:
        return None
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", ids[0]], capture_output=True, text=True,
                         env=display_env()).stdout
    fields = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
    try:
        return tuple(int(fields[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
    except (KeyError, ValueError):
        return None


def dialog_shown():
    """Whether a window with the dialog's caption exists (xwininfo's tree of the screen)."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True, env=display_env()).stdout
    return '"Made with Kelzar: Omnira"' in tree


def descendants(pid):
    """Every process whose chain of parents leads to pid."""
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        parents[int(entry)] = int(stat.rsplit(")", 1)[1].split()[1])
    found, frontier = set(), {pid}
    while frontier:
        frontier = {child for child, parent in parents.items() if parent in frontier} - found
        found |= frontier
    return found


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def check_big_window(runner, fixture, failures):
    with tempfile.TemporaryDirectory() as scratch:
        debug = os.path.join(scratch, "debug.txt")
        run = subprocess.Popen([runner, "-game", fixture, "-debugoutput", debug], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, env=display_env(), cwd=scratch)
        try:
            started = wait_for(lambda: os.path.exists(debug) and "Entering main loop" in open(debug).read(), 60)
            # A few frames after the start, when any resize would have happened.
            time.sleep(1)
            geometry = window_geometry("Big Window") if started else None
        finally:
            run.send_signal(signal.SIGTERM)
            run.wait(60)
        if not geometry:
            failures.append("no Big Window window")
            return
        x, y, width, height = geometry
        if x < 0 or y < 0 or x + width > SCREEN[0] or y + height > SCREEN[1]:
            failures.append(f"window {width} x {height} at {x}, {y} is not inside the {SCREEN} screen")
        print("big window:", geometry, flush=True)


def check_dialog_ends(runner, failures, how):
    """how: 'TERM' or 'INT' sent by hand, or 'timeout' (timeout -s TERM 5)."""
    with tempfile.TemporaryDirectory() as scratch:
        missing = os.path.join(scratch, "missing.win")
        command = [runner, "-game", missing]
        if how == "timeout":
            command = ["timeout", "--preserve-status", "-s", "TERM", "5"] + command
        started = time.time()
        run = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                               env=display_env(), cwd=scratch)
        # The dialog is up once the runner has a child showing it.
        held = wait_for(lambda: descendants(run.pid) if how != "timeout" else True, 30)
        dialog = wait_for(dialog_shown, 30)
        if not dialog:
            failures.append(f"{how}: no dialog window")
        helpers = descendants(run.pid)
        if how != "timeout":
            run.send_signal(signal.SIGTERM if how == "TERM" else signal.SIGINT)
        try:
            output, _ = run.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            run.kill()
            run.communicate()
            failures.append(f"{how}: the signal did not end the run held by the dialog")
            return
        took = time.time() - started
        if run.returncode != 1:
            failures.append(f"{how}: exit code {run.returncode}, not 1")
        # timeout's TERM comes at 5 s; a loaded machine may take a few seconds more to
        # start and end an instrumented build, while a run the signal missed lasts until
        # its dialog is answered.
        if how == "timeout" and took > 12:
            failures.append(f"timeout: ended after {took:.1f} s")
        left = [pid for pid in (helpers | (held if isinstance(held, set) else set())) if alive(pid)]
        if wait_for(lambda: not [pid for pid in left if alive(pid)], 5) is None:
            failures.append(f"{how}: dialog processes left: {left}")
        if dialog_shown():
            failures.append(f"{how}: the dialog window is still shown")
        lines = [line for line in output.splitlines() if line.strip()]
        if any("not allowing file operation" in line for line in lines):
            failures.append(f"{how}: a missing game is reported as a refused file operation: {lines}")


def main():
    runner, fixture = sys.argv[1:3]
    failures = []
    begun = time.time()
    check_big_window(runner, fixture, failures)
    for how in ("TERM", "INT", "timeout"):
        # Where a run stood, should the test's time run out.
        print(f"{time.time() - begun:.1f} s: {how}", flush=True)
        check_dialog_ends(runner, failures, how)
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


sys.exit(main())
