#!/usr/bin/env python3
"""How the real program ends, driven from outside.

usage: life_test.py display SPRINDLE DATA_WIN RUNNER GAME_WIN
       life_test.py unreached SPRINDLE DATA_WIN RUNNER GAME_WIN
       life_test.py change LIFE_RUNNER LIFE_WIN
       life_test.py exit LIFE_RUNNER LIFE_WIN

display: an X server of the test's own (Xvfb) is killed under a running game -
sprindle once its music streams (its "OggThread" is up), the bare runner once in its
main loop: each ends by itself, with exit code 1, the line naming the lost display
and no sanitizer report. A program still running 15 s later has hung. The same
with the server killed at moments of the start (0.05 s to 0.5 s after the program
started: before it connects, while it makes its window and GL context, as the
game loads): the program's own line (the display lost, or not reached when it went
before the first connection), never the X library's, and no crash.
A SIGSEGV sent to the runner while its display is there still ends it, and is
not taken for the loss.
unreached: no display can be reached - DISPLAY names a display with no server behind
it, or no DISPLAY (nor WAYLAND_DISPLAY) is set - and no video driver is named, or the
X11 driver is named with no DISPLAY; or the display answers but takes no OpenGL window
(an X server without GLX: "Cannot make the game's window on the display :N (...)"): both
programs say so ("Cannot reach the display :N: the program ends.", "Cannot reach a
display (DISPLAY is not set): the program ends.") and end with exit code 1 within
30 s, instead of playing unseen. Named, the windowless driver
(SDL_VIDEODRIVER=offscreen) still plays without a display, and -headless still ends
with exit code 0 before the first room, neither with the line.
change: a game change is pending (the game asked qzg_player_run for itself, or
-exit names it) and SIGTERMs come 0.3 s, 1 s or 3 s apart until the process ends:
it ends, and no second game ever starts.
exit: std::exit while the music streams (as a library may call it): the program
ends with the code given, without a hang or a sanitizer report.
(tests/shell/LifeGame.cpp is the game; LIFE_* are its switches. Saves cut short:
save_life_test.py.)
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from xdisplay import display_env  # noqa: E402

SANITIZER_WORDS = ("AddressSanitizer", "LeakSanitizer", "UndefinedBehaviorSanitizer", "runtime error:",
                   "terminate called")
failures = []


def fail(message, run=None):
    if run is not None:
        message += "\n--- stdout\n%s\n--- stderr\n%s" % (read(run.out)[-2000:], read(run.err)[-4000:])
    failures.append(message)


def read(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def wait_for(predicate, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.005)
    return predicate()


class Run:
    """A program started in its own process group, its output in files."""

    def __init__(self, args, folder, env, tag):
        self.out = os.path.join(folder, tag + ".out")
        self.err = os.path.join(folder, tag + ".err")
        with open(self.out, "w") as out, open(self.err, "w") as err:
            self.process = subprocess.Popen(args, cwd=folder, env=env, stdout=out, stderr=err,
                                            start_new_session=True)

    def alive(self):
        return self.process.poll() is None

    def signal(self, number):
        if self.alive():
            self.process.send_signal(number)

    def end(self, timeout):
        """The exit code, or None (the program then killed) when it did not end in time."""
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
            return None


def threads(pid):
    names = []
    try:
        for task in os.listdir("/proc/%d/task" % pid):
            names.append(read("/proc/%d/task/%s/comm" % (pid, task)).strip())
    except OSError:
        pass
    return names


def sanitizer_report(run):
    text = read(run.err) + read(run.out)
    return next((word for word in SANITIZER_WORDS if word in text), None)


def start_x_server(*extra):
    """Xvfb on a display number it picks itself; (process, ":N")."""
    reader, writer = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(writer), "-screen", "0", "1280x720x24", "-nolisten", "tcp",
                               *extra], pass_fds=(writer,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(writer)
    number = b""
    while not number.endswith(b"\n"):
        piece = os.read(reader, 16)
        if not piece:
            break
        number += piece
    os.close(reader)
    return server, ":" + number.decode().strip()


def check_display(sprindle, data_win, runner, game_win):
    cases = [("sprindle with its music", [sprindle, "-game", data_win],
              lambda run: "OggThread" in threads(run.process.pid)),
             ("the bare runner", [runner, "-game", game_win],
              lambda run: "Entering main loop." in read(run.out))]
    for name, args, ready in cases:
        folder = tempfile.mkdtemp(prefix="life_display_")
        server, display = start_x_server()
        try:
            run = Run(args, folder, display_env(DISPLAY=display, XDG_DATA_HOME=folder), "program")
            if not wait_for(lambda: ready(run) or not run.alive(), 120) or not run.alive():
                fail("%s: never got going under Xvfb" % name, run)
                run.end(0)
                continue
            time.sleep(0.5)  # a few frames with the sound mixing
            server.kill()
            server.wait()
            lost = time.monotonic()
            code = run.end(15)
            seconds = time.monotonic() - lost
            if code is None:
                fail("%s: still running 15 s after its display went" % name, run)
                continue
            print("%s: ended %.2f s after the display went, exit code %d" % (name, seconds, code))
            if code != 1:
                fail("%s: exit code %d, not 1" % (name, code), run)
            if "Lost the connection to the display %s: the program ends.\n" % display not in read(run.err):
                fail("%s: no line names the lost display" % name, run)
            report = sanitizer_report(run)
            if report:
                fail("%s: %s in the output" % (name, report), run)
        finally:
            if server.poll() is None:
                server.kill()
                server.wait()
            shutil.rmtree(folder, ignore_errors=True)
    for name, args, _ in cases:
        check_display_start(name, args)
    check_fault_with_display(*cases[1])


def check_fault_with_display(name, args, ready):
    """A SIGSEGV sent while the display is there is no loss: it still ends the program
    as it did before (the sanitizer's report, or the signal's own end)."""
    label = "%s, SIGSEGV sent with its display there" % name
    folder = tempfile.mkdtemp(prefix="life_display_fault_")
    server, display = start_x_server()
    try:
        run = Run(args, folder, display_env(DISPLAY=display, XDG_DATA_HOME=folder), "program")
        if not wait_for(lambda: ready(run) or not run.alive(), 120) or not run.alive():
            fail("%s: never got going under Xvfb" % label, run)
            run.end(0)
            return
        run.signal(signal.SIGSEGV)
        code = run.end(15)
        print("%s: exit code %s" % (label, code))
        if code is None:
            fail("%s: still running 15 s later (the signal was swallowed)" % label, run)
        elif code == 0:
            fail("%s: exit code 0" % label, run)
        if "Lost the connection to the display" in read(run.err):
            fail("%s: taken for the display's loss" % label, run)
    finally:
        if server.poll() is None:
            server.kill()
            server.wait()
        shutil.rmtree(folder, ignore_errors=True)


def check_display_start(name, args):
    outcomes = {}
    for delay in (0.05, 0.1, 0.15, 0.2, 0.25, 0.3, 0.5):
        for turn in range(2):
            label = "%s, the display killed %.2f s after the start (%d)" % (name, delay, turn + 1)
            folder = tempfile.mkdtemp(prefix="life_display_start_")
            server, display = start_x_server()
            try:
                run = Run(args, folder, display_env(DISPLAY=display, XDG_DATA_HOME=folder), "program")
                time.sleep(delay)
                server.kill()
                server.wait()
                code = run.end(15)
                if code is None:
                    fail("%s: still running 15 s after its display went" % label, run)
                    continue
                err = read(run.err)
                lost = "Lost the connection to the display %s: the program ends.\n" % display in err
                unreached = "Cannot reach the display %s: the program ends.\n" % display in err
                key = "lost" if lost else "not reached" if unreached else "no line"
                outcomes[key] = outcomes.get(key, 0) + 1
                if code != 1:
                    fail("%s: exit code %d, not 1" % (label, code), run)
                if not lost and not unreached:
                    fail("%s: no line of the program's names the display" % label, run)
                if "XIO" in err:
                    fail("%s: the X library's own line" % label, run)
                report = sanitizer_report(run)
                if report:
                    fail("%s: %s in the output" % (label, report), run)
            finally:
                if server.poll() is None:
                    server.kill()
                    server.wait()
                shutil.rmtree(folder, ignore_errors=True)
    print("%s, the display killed during the start: %s" % (name, outcomes))


def display_without_server():
    """A display name no X server answers to (no socket, named or abstract, no lock)."""
    sockets = read("/proc/net/unix")
    for number in range(4700, 4800):
        socket = "/tmp/.X11-unix/X%d" % number
        if not os.path.exists(socket) and not os.path.exists("/tmp/.X%d-lock" % number) and socket not in sockets:
            return ":%d" % number
    raise RuntimeError("every display number from :4700 to :4799 is taken")


def check_unreached(sprindle, data_win, runner, game_win):
    programs = [("sprindle", [sprindle, "-game", data_win]), ("the bare runner", [runner, "-game", game_win])]
    nowhere = display_without_server()
    unset = "Cannot reach a display (DISPLAY is not set): the program ends.\n"
    named = "Cannot reach the display %s: the program ends.\n" % nowhere
    base = {key: value for key, value in display_env().items()
            if key not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
    # (name, environment, extra arguments, the line, the exit code; None: still playing)
    # A display that answers but takes no OpenGL window (a server without GLX).
    server, plain = start_x_server("-extension", "GLX")
    no_window = "Cannot make the game's window on the display %s (" % plain
    cases = [("DISPLAY naming no server", dict(base, DISPLAY=nowhere), [], named, 1),
             ("no DISPLAY", base, [], unset, 1),
             ("no DISPLAY, the X11 driver named", dict(base, SDL_VIDEODRIVER="x11"), [], unset, 1),
             ("DISPLAY naming no server, the windowless driver named",
              dict(base, DISPLAY=nowhere, SDL_VIDEODRIVER="offscreen"), [], None, None),
             ("no DISPLAY, -headless", base, ["-headless"], None, 0),
             ("a display without OpenGL", dict(base, DISPLAY=plain), [], no_window, 1),
             ("a display without OpenGL, the X11 driver named", dict(base, DISPLAY=plain, SDL_VIDEODRIVER="x11"), [],
              no_window, 1),
             ("a display without OpenGL, -headless", dict(base, DISPLAY=plain), ["-headless"], None, 0)]
    try:
        check_unreached_cases(programs, cases)
    finally:
        server.terminate()
        server.wait()


def check_unreached_cases(programs, cases):
    for program, args in programs:
        for case, env, extra, line, want in cases:
            label = "%s, %s" % (program, case)
            folder = tempfile.mkdtemp(prefix="life_unreached_")
            try:
                run = Run(args + extra, folder, dict(env, XDG_DATA_HOME=folder), "program")
                code = run.end(30 if want is not None else 8)
                err = read(run.err)
                print("%s: exit code %s" % (label, code))
                if want is None:
                    # The run was killed at the deadline: it had played on.
                    if code is not None:
                        fail("%s: ended with exit code %s instead of playing" % (label, code), run)
                elif code is None:
                    fail("%s: still running 30 s later (playing unseen)" % label, run)
                elif code != want:
                    fail("%s: exit code %d, not %d" % (label, code, want), run)
                if line and line not in err:
                    fail("%s: no line %r" % (label, line.strip()), run)
                if not line and ("Cannot reach" in err or "Cannot make the game's window" in err):
                    fail("%s: the line of a display not reached" % label, run)
                report = sanitizer_report(run)
                if report:
                    fail("%s: %s in the output" % (label, report), run)
            finally:
                shutil.rmtree(folder, ignore_errors=True)


def windowless_env(folder, **extra):
    env = dict(os.environ, SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy", LP_NUM_THREADS="2",
               XDG_DATA_HOME=os.path.join(folder, "data"), LIFE_LOG=os.path.join(folder, "life.log"))
    env.update({key: str(value) for key, value in extra.items()})
    return env


def runs(folder):
    return [line for line in read(os.path.join(folder, "life.log")).splitlines() if line.startswith("run ")]


def check_change(runner, life_win):
    for route in ("qzg_player_run", "-exit"):
        for spacing in (0.3, 1.0, 3.0):
            name = "%s, signals %.1f s apart" % (route, spacing)
            folder = tempfile.mkdtemp(prefix="life_change_")
            try:
                game = os.path.join(folder, "life.win")
                shutil.copy(life_win, game)
                if route == "-exit":
                    args, env = [runner, "-game", game, "-exit", game], windowless_env(folder)
                else:
                    args, env = [runner, "-game", game], windowless_env(folder, LIFE_CHANGE="life.win")
                run = Run(args, folder, env, "program")
                if not wait_for(lambda: runs(folder) or not run.alive(), 120) or not run.alive():
                    fail("%s: the first game never started" % name, run)
                    run.end(0)
                    continue
                sent = 0
                while run.alive() and sent < 5:
                    run.signal(signal.SIGTERM)
                    sent += 1
                    wait_for(lambda: not run.alive(), spacing)
                code = run.end(60)
                print("%s: %d signal(s), exit code %s, runs %s" % (name, sent, code, runs(folder)))
                if code is None:
                    fail("%s: the process did not end after %d signals" % (name, sent), run)
                    continue
                if runs(folder) != ["run 1"]:
                    fail("%s: games started: %s" % (name, runs(folder)), run)
                if "-game " in read(run.out):
                    fail("%s: the game change was carried out" % name, run)
                if code not in (0, 128 + signal.SIGTERM):
                    fail("%s: exit code %d" % (name, code), run)
            finally:
                shutil.rmtree(folder, ignore_errors=True)
    # A restart asked for in the step a quit signal arrived in: the run ends, the
    # game does not start again first.
    folder = tempfile.mkdtemp(prefix="life_restart_")
    try:
        game = os.path.join(folder, "life.win")
        shutil.copy(life_win, game)
        run = Run([runner, "-game", game], folder, windowless_env(folder, LIFE_RESTART=5), "program")
        code = run.end(120)
        print("restart in the signal's step: exit code %s, runs %s" % (code, runs(folder)))
        if code is None:
            fail("restart in the signal's step: the process did not end", run)
        elif runs(folder) != ["run 1"]:
            fail("restart in the signal's step: games started: %s" % runs(folder), run)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def check_exit(runner, life_win):
    folder = tempfile.mkdtemp(prefix="life_exit_")
    try:
        game = os.path.join(folder, "life.win")
        shutil.copy(life_win, game)
        # The game is still loaded when exit is called: what it holds is no leak.
        env = windowless_env(folder, LIFE_MUSIC=1, LIFE_EXIT="40 3")
        env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
        run = Run([runner, "-game", game], folder, env, "program")
        code = run.end(60)
        log = read(os.path.join(folder, "life.log")).splitlines()
        print("exit while the music streams: exit code %s, log %s" % (code, log))
        if code is None:
            fail("the program did not end after exit was called", run)
            return
        if log != ["run 1", "music 1", "exit"]:
            fail("the game's log: %s" % log, run)
        if code != 3:
            fail("exit code %d, not 3" % code, run)
        report = sanitizer_report(run)
        if report:
            fail("%s in the output" % report, run)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    mode, args = sys.argv[1], sys.argv[2:]
    {"display": check_display, "unreached": check_unreached, "change": check_change,
     "exit": check_exit}[mode](*args)
    for failure in failures:
        print("FAIL:", failure)
    print("FAILED" if failures else "passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
