#!/usr/bin/env python3
"""A request still in flight when the run ends, for each way a run ends: the
interpreter's fatal error exits with 255, game_end with 0, SIGTERM ends a running
game; none stops on a worker thread still joinable ("terminate called", SIGABRT),
and none waits for the server, which never answers.

usage: http_exit_test.py RUNNER FIXTURES
"""
import os
import signal
import socket
import subprocess
import sys
import threading
import time

RUNNER, FIXTURES = sys.argv[1], sys.argv[2]
FAILURES = []


def check(what, got, want, out=""):
    if got != want:
        FAILURES.append(f"{what}: got {got!r}, want {want!r}\n{out[-3000:]}")


def silent_server():
    """Reads each request and never answers; counts the requests that arrived."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    arrived = []

    def hold(conn):
        with conn:
            try:
                conn.recv(4096)
                arrived.append(time.monotonic())
                time.sleep(120)
            except OSError:
                pass

    def serve():
        while True:
            try:
                conn, _ = listener.accept()
            except OSError:
                return
            threading.Thread(target=hold, args=(conn,), daemon=True).start()

    threading.Thread(target=serve, daemon=True).start()
    return listener, arrived


def start(fixture, headless, url):
    env = dict(os.environ, SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy", NET_TEST_SLOW_URL=url)
    # A fatal error leaves the process at once, with the game still loaded.
    env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
    env = {k: v for k, v in env.items() if not k.lower().endswith("_proxy")}
    args = [RUNNER] + (["-headless"] if headless else []) + ["-game", os.path.join(FIXTURES, fixture + ".win")]
    return subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env,
                            cwd=os.path.dirname(RUNNER))


def finish(process, seconds):
    started = time.monotonic()
    try:
        out, _ = process.communicate(timeout=seconds)
    except subprocess.TimeoutExpired:
        process.kill()
        out, _ = process.communicate()
        out += "\n(killed: still running)"
    return process.returncode, out, time.monotonic() - started


def main():
    listener, arrived = silent_server()
    url = f"http://127.0.0.1:{listener.getsockname()[1]}/never"

    code, out, _ = finish(start("net_http_fatal", True, url), 60)
    check("a fatal interpreter error with a request in flight: the exit code", code, 255, out)
    check("the error is reported", "call to non-existent script" in out, True, out)
    check("no worker left joinable", "terminate called" in out, False, out)

    code, out, _ = finish(start("net_http_game_end", True, url), 60)
    check("game_end with a request in flight: the exit code", code, 0, out)
    check("no worker left joinable after game_end", "terminate called" in out, False, out)

    # A game that goes on: the request reaches the server before the signal.
    before = len(arrived)
    process = start("net_http_inflight", False, url)
    deadline = time.monotonic() + 60
    while len(arrived) == before and time.monotonic() < deadline and process.poll() is None:
        time.sleep(0.05)
    check("the running game's request reached the server", len(arrived) > before, True)
    time.sleep(0.5)
    process.send_signal(signal.SIGTERM)
    code, out, took = finish(process, 60)
    check("SIGTERM with a request in flight: the exit code", code, 0, out)
    check("no worker left joinable after SIGTERM", "terminate called" in out, False, out)
    check("the end does not wait for the server", took < 30, True, out)
    listener.close()

    for failure in FAILURES:
        print("FAIL:", failure)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
