"""The main window under Xvfb, driven from outside: xdotool keys, text and a click
reach the input state; xwininfo shows the window; SIGTERM ends a windowed run of
the runner with exit code 0 and its shutdown.

usage: xvfb_window_test.py <window probe> <sprindle> <fixture>
(run under xvfb-run; the display's screen is 1280x720)"""
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from xdisplay import display_env, window_info, xdotool  # noqa: E402


class Probe:
    def __init__(self, path):
        self.run = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=display_env())
        self.ready = self.run.stdout.readline()

    def step(self):
        self.run.stdin.write("step\n")
        self.run.stdin.flush()
        return json.loads(self.run.stdout.readline())

    def close(self):
        self.run.stdin.close()
        return self.run.wait(timeout=30)


def check_probe(path, failures):
    probe = Probe(path)
    if not probe.ready.startswith("ready"):
        failures.append("probe did not start: " + probe.ready)
        return
    out, info = window_info("Made with Kelzar: Omnira")
    if info.get("Width") != 320 or info.get("Height") != 240:
        failures.append("xwininfo size: " + out)
    if info.get("Absolute upper-left X") != (1280 - 320) // 2 or info.get("Absolute upper-left Y") != (720 - 240) // 2:
        failures.append("xwininfo position: " + out)
    left, top = info.get("Absolute upper-left X", 0), info.get("Absolute upper-left Y", 0)
    # No window manager: focus follows the pointer.
    xdotool("mousemove", str(left + 100), str(top + 100))
    time.sleep(0.3)
    probe.step()

    xdotool("key", "shift+a", "Alt_R", "Control_L")
    s = probe.step()
    for k in (16, 65, 18, 165, 17, 162):
        if k not in s["pressed"] or k not in s["released"] or k in s["down"]:
            failures.append(f"key {k}: {s}")
    # xdotool may press left Alt along with Alt_R (it sets the keysym's modifier);
    # right Ctrl is never touched.
    if 163 in s["pressed"]:
        failures.append(f"key 163 pressed: {s}")

    xdotool("type", "--delay", "20", "hello")
    xdotool("key", "BackSpace")
    s = probe.step()
    if s["text"] != "Ahell":  # shift+a typed the A
        failures.append(f"typed text: {s['text']!r}")

    xdotool("key", "Return")
    s = probe.step()
    if s["lastchar"] != 13 or 13 not in s["pressed"]:
        failures.append(f"Return: {s}")

    xdotool("mousedown", "1")
    time.sleep(0.1)
    probe.step()
    xdotool("mousemove", str(left - 40), str(top + 100))
    time.sleep(0.1)
    xdotool("mouseup", "1")
    s = probe.step()
    if s["released_buttons"][0] != 1 or s["mouse"][0] >= 0:
        failures.append(f"click outside: {s}")

    code = probe.close()
    if code != 0:
        failures.append(f"probe exit code {code}")


def check_sigterm(sprindle, fixture, failures):
    with tempfile.TemporaryDirectory() as scratch:
        debug = os.path.join(scratch, "debug.txt")
        run = subprocess.Popen([sprindle, "-game", fixture, "-debugoutput", debug], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True, env=display_env(), cwd=scratch)
        deadline = time.time() + 60
        while time.time() < deadline:
            if os.path.exists(debug) and "Entering main loop" in open(debug).read():
                break
            time.sleep(0.2)
        out, info = window_info("Basic Game")
        if info.get("Width") != 960 or info.get("Height") != 540:
            failures.append("runner window: " + out)
        run.send_signal(signal.SIGTERM)
        try:
            stdout, stderr = run.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            run.kill()
            failures.append("SIGTERM did not end the windowed run")
            return
        if run.returncode != 0:
            failures.append(f"runner exit code {run.returncode}: {stderr[-2000:]}")


def main():
    probe, sprindle, fixture = sys.argv[1:4]
    failures = []
    check_probe(probe, failures)
    check_sigterm(sprindle, fixture, failures)
    for failure in failures:
        print("FAIL:", failure)
    print(f"{2 - min(len(failures), 2)} passed, {min(len(failures), 2)} failed" if failures else "2 passed, 0 failed")
    return 1 if failures else 0


sys.exit(main())
