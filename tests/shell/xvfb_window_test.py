"""The main window under Xvfb, driven from outside: xdotool keys, text and a click
reach the input state; xwininfo shows the window; the bare runner's window on another
game carries no icon, sprindle's carries the icon made from its art (xprop, against
the image decoded here); SIGTERM ends a windowed run of the runner with exit code 0
and its shutdown.

usage: xvfb_window_test.py <window probe> <runner> <fixture> <icon art png> <sprindle>
(run under xvfb-run; the display's screen is 1280x720)"""
import json
import os
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from xdisplay import display_env, window_info, xdotool  # noqa: E402


class Probe:
    def __init__(self, path):
        self.run = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=display_env())
        # Console lines (a probe has no icon to show) come before the ready line.
        self.ready = self.run.stdout.readline()
        while self.ready and not self.ready.startswith("ready"):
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


def read_png_rgba(path):
    """(width, height, rows of (r, g, b, a)) of an 8-bit RGBA, non-interlaced PNG."""
    with open(path, "rb") as f:
        data = f.read()
    at, idat, width, height = 8, b"", 0, 0
    while at < len(data):
        length, tag = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if tag == b"IHDR":
            width, height, depth, kind = struct.unpack(">IIBB", body[:10])
            if (depth, kind, body[12]) != (8, 6, 0):
                raise ValueError("only 8-bit RGBA, non-interlaced images are read")
        elif tag == b"IDAT":
            idat += body
        at += 12 + length
    raw, stride, rows, prior = zlib.decompress(idat), width * 4, [], bytearray(width * 4)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a, b, c = line[i - 4] if i >= 4 else 0, prior[i], prior[i - 4] if i >= 4 else 0
            p = a + b - c
            pred = [0, a, b, (a + b) // 2,
                    a if abs(p - a) <= abs(p - b) and abs(p - a) <= abs(p - c) else b if abs(p - b) <= abs(p - c)
                    else c][kind]
            line[i] = (line[i] + pred) & 0xFF
        rows.append([tuple(line[x * 4:x * 4 + 4]) for x in range(width)])
        prior = line
    return width, height, rows


def expected_icon(art, size):
    """The art scaled to size x size by repeating pixels, as _NET_WM_ICON's ARGB words."""
    width, height, rows = read_png_rgba(art)
    words = [size, size]
    for y in range(size):
        for x in range(size):
            r, g, b, a = rows[y * height // size][x * width // size]
            words.append(a << 24 | r << 16 | g << 8 | b)
    return words


def window_icon(title):
    out = subprocess.run(["xprop", "-name", title, "-f", "_NET_WM_ICON", "32c", "=$0+", "_NET_WM_ICON"],
                         capture_output=True, text=True, env=display_env()).stdout
    try:
        return [int(v) for v in out.split("=", 1)[1].split(",")]
    except (IndexError, ValueError):
        return out


def check_sigterm(runner, fixture, art, failures):
    with tempfile.TemporaryDirectory() as scratch:
        debug = os.path.join(scratch, "debug.txt")
        run = subprocess.Popen([runner, "-game", fixture, "-debugoutput", debug], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True, env=display_env(), cwd=scratch)
        deadline = time.time() + 60
        while time.time() < deadline:
            if os.path.exists(debug) and "Entering main loop" in open(debug).read():
                break
            time.sleep(0.2)
        out, info = window_info("Basic Game")
        if info.get("Width") != 960 or info.get("Height") != 540:
            failures.append("runner window: " + out)
        icon = window_icon("Basic Game")
        if not (isinstance(icon, str) and "not found" in icon):
            failures.append("the bare runner shows an icon on another game: " + str(icon)[:200])
        run.send_signal(signal.SIGTERM)
        try:
            stdout, stderr = run.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            run.kill()
            failures.append("SIGTERM did not end the windowed run")
            return
        if run.returncode != 0:
            failures.append(f"runner exit code {run.returncode}: {stderr[-2000:]}")


def check_sprindle_icon(sprindle, art, failures):
    with tempfile.TemporaryDirectory() as scratch:
        run = subprocess.Popen([sprindle], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               env=display_env(XDG_DATA_HOME=scratch), cwd=scratch)
        try:
            icon = None
            deadline = time.time() + 60
            while time.time() < deadline and run.poll() is None:
                time.sleep(0.5)
                icon = window_icon("Sprindle")
                if isinstance(icon, list):
                    break
            if icon != expected_icon(art, 32):
                failures.append("sprindle window icon: " + str(icon)[:200])
        finally:
            run.terminate()
            run.wait(60)


def main():
    probe, runner, fixture, art, sprindle = sys.argv[1:6]
    failures = []
    check_probe(probe, failures)
    check_sigterm(runner, fixture, art, failures)
    check_sprindle_icon(sprindle, art, failures)
    for failure in failures:
        print("FAIL:", failure)
    print(f"{2 - min(len(failures), 2)} passed, {min(len(failures), 2)} failed" if failures else "2 passed, 0 failed")
    return 1 if failures else 0


sys.exit(main())
