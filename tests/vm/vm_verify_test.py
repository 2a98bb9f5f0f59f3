#!/usr/bin/env python3
"""Hostile bytecode in the bare runner, as a data file or a debugger brings it:

- the three games of make_verify_games.py play -headless: the Create event's code
  is refused when it loads, with the loader's error naming the unit and the fault,
  and the run ends normally (no sanitizer report, no crash);
- a debugger logs in to vm_game_debug and asks for a watch that branches to
  itself for ever; SIGTERM then still ends the program, promptly.

    vm_verify_test.py RUNNER FIXTURES_DIR
"""
import os
import signal
import socket
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from debug_wire import GREETING, LOGIN, read, request  # noqa: E402

UNIT = "kzl_Object_obj_probe_Create_0"
REFUSED = {
    "vm_verify_conv": "the instruction at 16 takes a string where a 4-byte number lies",
    "vm_verify_shr": "the instruction at 8 takes a string where a 4-byte number lies",
    "vm_verify_count": "the call at 16 passes 0 arguments to string_length, which takes 1",
}
failures = []


def environment():
    return dict(os.environ, SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy")


def check(condition, message, out=""):
    if not condition:
        failures.append(message + ("\n--- output\n" + out if out else ""))


def refused_games(runner, fixtures):
    for name, fault in REFUSED.items():
        game = os.path.join(fixtures, name + ".win")
        done = subprocess.run([runner, "-headless", "-game", game], capture_output=True, text=True, timeout=240,
                              env=environment(), cwd=os.path.dirname(runner))
        out = done.stdout + done.stderr
        check(done.returncode == 0, "%s: the run ends normally, exit %d" % (name, done.returncode), out)
        check("The bytecode of %s is damaged (%s): it does not run" % (UNIT, fault) in out,
              "%s: the loader names the unit and the fault" % name, out)
        check("runtime error" not in out and "Sanitizer" not in out, "%s: no sanitizer report" % name, out)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def connect(port, process):
    deadline = time.time() + 120
    while time.time() < deadline and process.poll() is None:
        try:
            return socket.create_connection(("127.0.0.1", port), timeout=10)
        except OSError:
            time.sleep(0.2)
    return None


def watch_block(words):
    """A watch request: one block named "loop" of these words, nothing to patch."""
    code = struct.pack("<%dI" % len(words), *words)
    name = b"loop\0"
    block = struct.pack("<I", len(name)) + name + struct.pack("<I", len(code)) + code
    block += struct.pack("<IIII", 0, 0, 0, 0)  # variables, functions, strings, patches
    return struct.pack("<II", 1, 100) + block


def looping_watch(runner, fixtures):
    port = free_port()
    game = os.path.join(fixtures, "vm_game_debug.win")
    process = subprocess.Popen([runner, "-game", game, "-debugserver", str(port)], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True, env=environment(), cwd=os.path.dirname(runner))
    try:
        s = connect(port, process)
        check(s is not None, "the debugger reaches the debug server")
        if s is None:
            return
        check(read(s, len(GREETING)) == GREETING, "the server greets the debugger")
        s.sendall(LOGIN)
        read(s, 12)
        # b with a field of 0 jumps to itself: the watch never ends by itself.
        s.sendall(request(10, watch_block([0xB6000000])))
        time.sleep(2)
        check(process.poll() is None, "the runner is still in the watch's loop")
        process.send_signal(signal.SIGTERM)
        try:
            out, _ = process.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            failures.append("SIGTERM did not end the runner in a looping watch")
            return
        check(process.returncode == 0, "the program ends as a quit does, exit %d" % process.returncode, out)
        check("Sanitizer" not in out, "no sanitizer report", out)
        s.close()
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def main():
    runner, fixtures = sys.argv[1:3]
    refused_games(runner, fixtures)
    looping_watch(runner, fixtures)
    for failure in failures:
        print("FAILED:", failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
