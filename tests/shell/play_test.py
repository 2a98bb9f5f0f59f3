"""The real program with a test game that writes, every step, what the keyboard and
mouse built-ins answer (tests/shell/PlayGame.cpp).

usage: play_test.py window <runner> <fixture>   (under xvfb-run, screen 1280x720, with openbox)
       play_test.py change <runner> <fixture>   (SDL_VIDEODRIVER=offscreen)

window: a player's run in a real window driven with xdotool and recorded with
-record: keys held over several steps, typed text, a click at a known place, the
caption and size the game set, full screen on and off, Escape ending the game with
exit code 0. Then -playback of the recording without a window gives the same lines.
change: a game change through the restart loop and -exit; exit codes 3 and 256
arrive as 3 and 0."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from xdisplay import display_env, window_info, xdotool  # noqa: E402

RECORD_SIZE = 5086


def read(path):
    return open(path).read() if os.path.exists(path) else ""


STEP = re.compile(r"step (\d+) down \[([\d,]*)\] pressed \[([\d,]*)\] released \[([\d,]*)\] text \"(.*)\" "
                  r"last (-?\d+) mouse (-?\d+) (-?\d+) buttons (\d{3}) (\d{3}) (\d{3}) $")


def steps(text):
    out = []
    for line in text.splitlines():
        m = STEP.match(line)
        if m:
            nums = lambda s: [int(x) for x in s.split(",")] if s else []
            out.append({"step": int(m[1]), "down": nums(m[2]), "pressed": nums(m[3]), "released": nums(m[4]),
                        "text": m[5], "last": int(m[6]), "mouse": (int(m[7]), int(m[8])), "left": m[9],
                        "line": line})
    return out


WINDOW = re.compile(r"window (\d+) (\d+) full (\d) room -?\d+ -?\d+ mouse_xy -?\d+ -?\d+$")


def windows(text):
    found = [WINDOW.match(line) for line in text.splitlines()]
    return [(int(m[1]), int(m[2]), int(m[3])) for m in found if m] or [(0, 0, 0)]


def wait_for(predicate, what, failures, timeout=30):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if predicate():
            return True
        time.sleep(0.1)
    failures.append("timed out waiting for " + what)
    return False


def check_window(runner, fixture, failures):
    scratch = tempfile.mkdtemp()
    # Full screen needs a window manager that honours the request, as a desktop has.
    manager = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               env=display_env())
    time.sleep(1)
    try:
        log = os.path.join(scratch, "record.txt")
        record = os.path.join(scratch, "input.rec")
        e = display_env(SHELL_PLAY_LOG=log, SHELL_PLAY_STEPS=3000)
        run = subprocess.Popen([runner, "-game", fixture, "-record", record], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True, env=e, cwd=scratch)
        try:
            play_in_window(log, failures)
            stdout, stderr = run.communicate(timeout=60)
        except (subprocess.TimeoutExpired, subprocess.CalledProcessError) as error:
            run.kill()
            stdout, stderr = run.communicate()
            failures.append(f"windowed run: {error}")
        if run.returncode != 0:
            failures.append(f"windowed run exit code {run.returncode}: {stderr[-3000:]}")
        recorded = steps(read(log))
        check_recorded(recorded, read(log), failures)
        size = os.path.getsize(record) if os.path.exists(record) else -1
        if not recorded or size != RECORD_SIZE * recorded[-1]["step"]:
            failures.append(f"record file {size} bytes for {len(recorded)} steps")

        # The recording played back without a window: the same answers step by step.
        replay_log = os.path.join(scratch, "playback.txt")
        e = display_env(SHELL_PLAY_LOG=replay_log, SHELL_PLAY_STEPS=3000, SDL_VIDEODRIVER="offscreen")
        replay = subprocess.run([runner, "-game", fixture, "-playback", record], capture_output=True, text=True,
                                env=e, cwd=scratch, timeout=120)
        if replay.returncode != 0:
            failures.append(f"playback exit code {replay.returncode}: {replay.stderr[-3000:]}")
        replayed = steps(read(replay_log))
        if [s["line"] for s in replayed] != [s["line"] for s in recorded]:
            for a, b in zip(recorded, replayed):
                if a["line"] != b["line"]:
                    failures.append(f"playback differs:\n  recorded {a['line']}\n  replayed {b['line']}")
                    break
            else:
                failures.append(f"playback {len(replayed)} steps, recorded {len(recorded)}")
    finally:
        manager.terminate()
        manager.wait(timeout=30)
        shutil.rmtree(scratch, ignore_errors=True)


def last_step(log):
    found = steps(read(log))
    return found[-1]["step"] if found else 0


def play_in_window(log, failures):
    if not wait_for(lambda: last_step(log) >= 30, "the game's steps", failures):
        raise subprocess.CalledProcessError(1, "start")
    # The game set its caption and a 400 x 300 size at step 2; the resize waits 10 frames.
    out, info = window_info("Shell Play")
    if (info.get("Width"), info.get("Height")) != (400, 300):
        failures.append("caption and size: " + out)
    left, top = info.get("Absolute upper-left X", 0), info.get("Absolute upper-left Y", 0)
    # No window manager: focus follows the pointer.
    xdotool("mousemove", str(left + 50), str(top + 60))
    time.sleep(0.3)
    xdotool("keydown", "Right")
    time.sleep(0.5)
    xdotool("keyup", "Right")
    xdotool("type", "--delay", "30", "hi")
    # Down for a few steps, up within the drag time (the game made it 1 s): a tap
    # gesture too.
    xdotool("mousedown", "1", "sleep", "0.08", "mouseup", "1")
    time.sleep(0.3)

    xdotool("key", "f")
    if wait_for(lambda: windows(read(log))[-1][2] == 1, "full screen", failures):
        time.sleep(0.5)
        out, info = window_info("Shell Play")
        if (info.get("Width"), info.get("Height")) != (1280, 720):
            failures.append("full screen size: " + out)
    xdotool("key", "f")
    if wait_for(lambda: windows(read(log))[-1][2] == 0, "windowed again", failures):
        time.sleep(0.5)
        out, info = window_info("Shell Play")
        if (info.get("Width"), info.get("Height")) != (400, 300):
            failures.append("size after full screen: " + out)
        # The window may have moved: keep the pointer over it for the last key.
        xdotool("mousemove", str(info.get("Absolute upper-left X", 0) + 50),
                str(info.get("Absolute upper-left Y", 0) + 60))
        time.sleep(0.2)
    xdotool("key", "Escape")


def check_recorded(recorded, text, failures):
    held = [s["step"] for s in recorded if 39 in s["down"]]
    pressed = [s["step"] for s in recorded if 39 in s["pressed"]]
    released = [s["step"] for s in recorded if 39 in s["released"]]
    # Held 0.5 s (30 steps at full speed; fewer on a loaded machine): pressed once,
    # down every step from the press, released once after.
    if len(pressed) != 1 or len(released) != 1 or len(held) < 3 or not pressed[0] < released[0]:
        failures.append(f"Right arrow: pressed {pressed} released {released} held {len(held)} steps")
    elif held != list(range(pressed[0], pressed[0] + len(held))):
        failures.append(f"Right arrow not held every step: {held}")
    if not any(s["text"] == "hi" for s in recorded):
        failures.append("typed text 'hi' never seen")
    clicks = [s for s in recorded if s["left"][1] == "1"]
    if len(clicks) != 1:
        failures.append(f"left click pressed in {len(clicks)} steps")
    elif clicks[0]["mouse"] != (50, 60):
        failures.append(f"click at room point {clicks[0]['mouse']}")
    taps = [line for line in text.splitlines() if line.startswith("gesture ")]
    if taps != ["gesture tap 1 at 50 60"]:
        around = [s["line"] for s in recorded if s["left"] != "000"]
        failures.append(f"tap gestures: {taps}; left button steps: {around}")
    f_presses = [s["step"] for s in recorded if 70 in s["pressed"]]
    if len(f_presses) != 2:
        failures.append(f"F pressed in steps {f_presses}")
    if not recorded or 27 not in recorded[-1]["pressed"]:
        failures.append("the game did not end on Escape")
    # The click's window point in the 320 x 240 room drawn in the 400 x 300 window, through the
    # conversion built-in and through mouse_x / mouse_y.
    if not any(line.endswith("room 40 48 mouse_xy 40 48") for line in text.splitlines()):
        failures.append("room point (40, 48) never seen: "
                        + "; ".join(sorted({l for l in text.splitlines() if " room " in l})))
    if 'misc handle 0x40000001 clipboard 1 "Spr\u00efndle \u2192 1"' not in text.splitlines():
        failures.append("misc line: " + "".join(l for l in text.splitlines() if l.startswith("misc")))
    sizes = windows(text)
    if (1280, 720, 1) not in sizes:
        failures.append("window_get_width/height never gave the full screen")


def check_change(runner, fixture, failures):
    for code, expected in ((3, 3), (256, 0)):
        scratch = tempfile.mkdtemp()
        try:
            one = os.path.join(scratch, "one.win")
            # A quote in the next game's name must not add a switch (-headless
            # would end the second run before its exit code is set).
            two = os.path.join(scratch, 'two" -headless ".win')
            shutil.copy(fixture, one)
            shutil.copy(fixture, two)
            log = os.path.join(scratch, "log.txt")
            e = display_env(SHELL_PLAY_LOG=log, SHELL_PLAY_EXIT=code, SHELL_PLAY_CHANGE=two + ";" + one,
                            SDL_VIDEODRIVER="offscreen")
            run = subprocess.run([runner, "-game", one], capture_output=True, text=True, cwd=scratch, timeout=120, env=e)
            if run.returncode != expected:
                failures.append(f"exit code {code}: process gave {run.returncode}: {run.stderr[-2000:]}")
            runs = [line for line in read(log).splitlines() if line.startswith("run ")]
            if runs != ["run 1 restarted 0", "run 2 restarted 1", "run 3 restarted 1"]:
                failures.append(f"runs: {runs}")
            if f"-game {two} -exit {one}" not in run.stdout.splitlines():
                failures.append(f"game change line missing: {run.stdout[-2000:]}")
        finally:
            shutil.rmtree(scratch, ignore_errors=True)


def main():
    mode, runner, fixture = sys.argv[1:4]
    failures = []
    (check_window if mode == "window" else check_change)(runner, fixture, failures)
    for failure in failures:
        print("FAIL:", failure)
    print("FAILED" if failures else "passed")
    return 1 if failures else 0


sys.exit(main())
