#!/usr/bin/env python3
"""Hostile bytecode in the bare runner, as a data file or a debugger brings it:

- the refused games of make_verify_games.py play -headless: the Create event's code
  is refused when it loads, with the loader's error naming the unit and the fault,
  and the run ends normally (no sanitizer report, no crash);
- string_char_at called through its function value with one argument: the count
  error, reported when uncaught and taken by the game's catch, never a crash;
- a debugger logs in to vm_game_debug and asks for a watch that branches to
  itself for ever; SIGTERM then still ends the program, promptly;
- a watch that calls a number with two fresh strings as its arguments, over and
  over: the call answers undefined each time (a watch's run goes on past such a
  call) and leaves nothing behind (LeakSanitizer at the program's end);
- a throw whose catch throws again (no branch anywhere) ends on SIGTERM as a quit;
- Array.prototype.join walking 3e9 positions ignores the first SIGTERM; the second
  ends the process at once with exit code 128 + 15.

Time bounds are generous (a loaded machine, the sanitizers): the runner answers a
signal at once, and a bound of seconds only tells a hang from an answer.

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
from debug_wire import GREETING, LOGIN, MAGIC, Reader, read, request  # noqa: E402

UNIT = "kzl_Object_obj_probe_Create_0"
REFUSED = {
    "vm_verify_conv": "the instruction at 16 takes a string where a 4-byte number lies",
    "vm_verify_shr": "the instruction at 8 takes a string where a 4-byte number lies",
    "vm_verify_count": "the call at 16 passes 0 arguments to string_length, which takes 1",
    "vm_verify_catch_stack": "the instruction at 72 may throw to the handler at 80 with a 8-byte number where its "
                             "try block left a value",
    "vm_verify_hook_value": "the variable at 24 names @@try_hook@@, a built-in that is no value",
}
COUNT_ERROR = "TypeError: the call passes 1 arguments to string_char_at, which takes 2"
SIGNAL_BOUND = 20
failures = []


def environment(leaks=True):
    env = dict(os.environ, SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy")
    if not leaks:
        # A fatal error, or the second signal, leaves the process at once with the game still loaded.
        env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
    return env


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


def run_game(runner, fixtures, name, leaks=True):
    game = os.path.join(fixtures, name + ".win")
    done = subprocess.run([runner, "-headless", "-game", game], capture_output=True, text=True, timeout=240,
                          env=environment(leaks), cwd=os.path.dirname(runner))
    return done.returncode, done.stdout + done.stderr


def function_value_counts(runner, fixtures):
    code, out = run_game(runner, fixtures, "vm_callv_count", leaks=False)
    check(code == 1, "vm_callv_count: the uncaught error ends the game with 1, got %d" % code, out)
    check("Unable to find a handler for exception " + COUNT_ERROR in out, "vm_callv_count: the count error", out)
    check("Sanitizer" not in out and "runtime error" not in out, "vm_callv_count: no sanitizer report", out)
    code, out = run_game(runner, fixtures, "vm_callv_caught")
    check(code == 0, "vm_callv_caught: the game ends normally, exit %d" % code, out)
    check("caught" in out, "vm_callv_caught: the game's catch took the error", out)
    check("Unable to find a handler" not in out, "vm_callv_caught: nothing uncaught", out)
    check("Sanitizer" not in out and "runtime error" not in out, "vm_callv_caught: no sanitizer report", out)


def start_game(runner, fixtures, name, leaks=True):
    game = os.path.join(fixtures, name + ".win")
    return subprocess.Popen([runner, "-headless", "-game", game], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True, env=environment(leaks), cwd=os.path.dirname(runner))


def ended_within(process, seconds):
    try:
        out, _ = process.communicate(timeout=seconds)
        return True, out
    except subprocess.TimeoutExpired:
        return False, ""


def signals(runner, fixtures):
    process = start_game(runner, fixtures, "vm_catch_loop")
    try:
        time.sleep(3)
        check(process.poll() is None, "vm_catch_loop: the runner is still in the throw-catch loop")
        process.send_signal(signal.SIGTERM)
        ended, out = ended_within(process, SIGNAL_BOUND)
        check(ended, "vm_catch_loop: SIGTERM ends the throw-catch loop")
        if ended:
            check(process.returncode == 0, "vm_catch_loop: the program ends as a quit does, exit %d"
                  % process.returncode, out)
            check("Sanitizer" not in out, "vm_catch_loop: no sanitizer report", out)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    process = start_game(runner, fixtures, "vm_join_forever", leaks=False)
    try:
        time.sleep(3)
        check(process.poll() is None, "vm_join_forever: the runner is still in the join")
        process.send_signal(signal.SIGTERM)
        time.sleep(1)
        process.send_signal(signal.SIGTERM)
        ended, out = ended_within(process, SIGNAL_BOUND)
        check(ended, "vm_join_forever: the second SIGTERM ends the process")
        if ended:
            check(process.returncode == 128 + signal.SIGTERM,
                  "vm_join_forever: exit code 128 + 15, got %d" % process.returncode, out)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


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


def watch_block(words, strings=(), patches=()):
    """A watch request: one block named "loop" of these words, with its string
    table and the offsets of the operands that become push.ds."""
    code = struct.pack("<%dI" % len(words), *words)
    name = b"loop\0"
    block = struct.pack("<I", len(name)) + name + struct.pack("<I", len(code)) + code
    block += struct.pack("<II", 0, 0)  # variables, functions
    block += struct.pack("<I", len(strings))
    for text in strings:
        raw = text.encode() + b"\0"
        block += struct.pack("<I", len(raw)) + raw
    block += struct.pack("<I", len(patches)) + b"".join(struct.pack("<I", p) for p in patches)
    return struct.pack("<II", 1, 100) + block


def start_debugged(runner, fixtures):
    port = free_port()
    game = os.path.join(fixtures, "vm_game_debug.win")
    process = subprocess.Popen([runner, "-game", game, "-debugserver", str(port)], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True, env=environment(), cwd=os.path.dirname(runner))
    s = connect(port, process)
    check(s is not None, "the debugger reaches the debug server")
    if s is not None:
        check(read(s, len(GREETING)) == GREETING, "the server greets the debugger")
        s.sendall(LOGIN)
        read(s, 12)
    return process, s


def stop_debugged(process, what):
    """SIGTERM, then the program's end: exit 0 and no sanitizer report."""
    process.send_signal(signal.SIGTERM)
    try:
        out, _ = process.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        failures.append("%s: SIGTERM did not end the runner" % what)
        return
    check(process.returncode == 0, "%s: the program ends as a quit does, exit %d" % (what, process.returncode), out)
    check("Sanitizer" not in out, "%s: no sanitizer report" % what, out)


# push.ds 0 (the debugger's string), conv.s.v, twice; "this" 0; the target 5;
# call.v with two arguments. The operands at 4 and 16 become push.ds.
STRING_ARGUMENT = [0xDEADBEEF, 0, 0x07560000]
CALL_A_NUMBER = STRING_ARGUMENT + STRING_ARGUMENT + [0x84020000, 0x07520000, 0x84020005, 0x07520000, 0x99050002]
UNDEFINED = 5


def non_function_watch(runner, fixtures):
    process, s = start_debugged(runner, fixtures)
    try:
        if s is None:
            return
        answers = set()
        for _ in range(40):
            s.sendall(request(10, watch_block(CALL_A_NUMBER, ["made by the watch"], [4, 16])))
            magic, size, command = struct.unpack("<III", read(s, 12))
            r = Reader(read(s, size - 12))
            check(magic == MAGIC and command == 10 and r.take("I") == 1 and r.take("I") == 100,
                  "the watch reply names its one watch")
            answers.add(r.take("I") & 0x0FFFFFFF)
        check(answers == {UNDEFINED}, "a call of a number in a watch answers undefined, got kinds %s" % sorted(answers))
        stop_debugged(process, "a watch calling a number")
        s.close()
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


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
    function_value_counts(runner, fixtures)
    looping_watch(runner, fixtures)
    non_function_watch(runner, fixtures)
    signals(runner, fixtures)
    for failure in failures:
        print("FAILED:", failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
