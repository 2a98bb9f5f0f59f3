#!/usr/bin/env python3
"""One quit ends the program, whatever it opens next, and the programs it started
end with it.

usage: quit_once_test.py dialogs DIALOG_RUNNER DIALOG_WIN   (under xvfb-run)
       quit_once_test.py close DIALOG_RUNNER DIALOG_WIN     (under xvfb-run)
       quit_once_test.py children DIALOG_RUNNER DIALOG_WIN

dialogs: a game whose every step opens a modal dialog (show_message,
show_question, get_string) gets one SIGTERM, or SIGHUP, while the first waits: the
run ends (exit code 0) after that step, no second dialog opens. A game whose step
opens one modal after another (the message, the question, both input queries, the
four file choosers) gets one SIGTERM while the first waits: every later one answers
at once, without a window or a chooser, and the run ends after that step.
close: the same game under a window manager (openbox), its main window closed by
the window manager (wmctrl's close, the title bar's X) while the first modal dialog
waits: the run ends as a signal ends it (exit code 0) within 10 s, no second dialog
opens.
children: a file chooser (a stand-in zenity first on PATH that records its process
id and waits) open when the program ends by SIGTERM, SIGINT, SIGHUP, SIGQUIT or
SIGKILL ends too; the message box shown before the game's window (a missing game,
shown by SDL through the same stand-in) as well.
(tests/shell/DialogGame.cpp is the game, its case "every".)
"""
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from xdisplay import display_env, window_manager  # noqa: E402
from life_test import read, wait_for  # noqa: E402

CAPTION = "Dialog Game"
MAIN_SIZE = (320, 240)
# Records its process id and its arguments, then waits to be ended.
STAND_IN = """#!/usr/bin/env python3
import os, sys, time
with open(os.path.join(os.environ["CHOOSER_DIR"], "chooser.%d" % os.getpid()), "w") as f:
    f.write(" ".join(sys.argv[1:]))
time.sleep(600)
"""
failures = []


def no_core():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


class Run:
    """The dialog game in a folder of its own, a stand-in chooser first on PATH."""

    def __init__(self, runner, fixture, modal, env, game=True, first_step=1):
        self.dir = tempfile.mkdtemp(prefix="quit_once_")
        self.log = os.path.join(self.dir, "log")
        bin_dir = os.path.join(self.dir, "bin")
        os.makedirs(bin_dir)
        chooser = os.path.join(bin_dir, "zenity")
        with open(chooser, "w") as f:
            f.write(STAND_IN)
        os.chmod(chooser, 0o755)
        env = dict(env, PATH=bin_dir + os.pathsep + os.environ["PATH"], CHOOSER_DIR=self.dir,
                   SHELL_DIALOG_LOG=self.log, SHELL_DIALOG_CASE="every", SHELL_DIALOG_MODAL=modal,
                   SHELL_DIALOG_FROM=str(first_step),
                   XDG_DATA_HOME=os.path.join(self.dir, "data"))
        args = [runner, "-game", fixture] if game else [runner, "-game", os.path.join(self.dir, "missing.win")]
        self.out = open(os.path.join(self.dir, "out"), "w")
        self.err = open(os.path.join(self.dir, "err"), "w")
        self.process = subprocess.Popen(args, cwd=self.dir, env=env, stdout=self.out, stderr=self.err,
                                        start_new_session=True, preexec_fn=no_core)

    def lines(self):
        return read(self.log).splitlines()

    def choosers(self):
        """The process ids the stand-in chooser was started as."""
        return [int(name.split(".")[1]) for name in os.listdir(self.dir) if name.startswith("chooser.")]

    def end(self, timeout):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
            return None

    def report(self):
        return "\n--- log\n%s\n--- stderr\n%s" % ("\n".join(self.lines()[-20:]),
                                                read(os.path.join(self.dir, "err"))[-3000:])

    def close(self):
        self.out.close()
        self.err.close()
        for pid in self.choosers():
            if alive(pid):
                os.kill(pid, signal.SIGKILL)
        shutil.rmtree(self.dir, ignore_errors=True)


def alive(pid):
    """Whether the process runs (a zombie counts as ended)."""
    stat = read("/proc/%d/stat" % pid)
    return bool(stat) and stat.rsplit(")", 1)[1].split()[0] != "Z"


def dialogs_on_show():
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % CAPTION], capture_output=True,
                         text=True, env=display_env()).stdout
    found = []
    for wid in out.split():
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], capture_output=True, text=True,
                                  env=display_env()).stdout
        values = dict(line.split("=", 1) for line in geometry.split())
        # (A window gone meanwhile has no geometry.)
        if "WIDTH" in values and (int(values["WIDTH"]), int(values["HEIGHT"])) != MAIN_SIZE:
            found.append(wid)
    return found


def main_window():
    """The game's own window (its caption and size), as a window id for wmctrl."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % CAPTION], capture_output=True,
                         text=True, env=display_env()).stdout
    for wid in out.split():
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], capture_output=True, text=True,
                                  env=display_env()).stdout
        values = dict(line.split("=", 1) for line in geometry.split())
        if "WIDTH" in values and (int(values["WIDTH"]), int(values["HEIGHT"])) == MAIN_SIZE:
            return "0x%x" % int(wid)
    return None


def calls(run):
    return [line.split()[1:3] for line in run.lines() if line.startswith("call ")]


def check_every_step(runner, fixture, modal, number):
    name = "%s every step, %s" % (modal, signal.Signals(number).name)
    run = Run(runner, fixture, modal, display_env())
    try:
        if not wait_for(lambda: dialogs_on_show() or run.process.poll() is not None, 60) or not dialogs_on_show():
            failures.append("%s: no dialog came%s" % (name, run.report()))
            return
        time.sleep(0.3)
        run.process.send_signal(number)
        code = run.end(20)
        made = calls(run)
        print("%s: exit code %s, %d dialog(s) opened" % (name, code, len(made)))
        if code is None:
            failures.append("%s: still running 20 s after one signal (%d dialogs opened)%s"
                            % (name, len(made), run.report()))
        elif code != 0:
            failures.append("%s: exit code %d%s" % (name, code, run.report()))
        if len(made) != 1:
            failures.append("%s: %d dialogs opened, not 1" % (name, len(made)))
    finally:
        run.close()


def check_close_under_dialog(runner, fixture, modal):
    name = "%s, the main window closed by the window manager" % modal
    # From the 20th step, once the main window is on the screen to be closed.
    run = Run(runner, fixture, modal, display_env(), first_step=20)
    try:
        if not wait_for(lambda: (dialogs_on_show() and main_window()) or run.process.poll() is not None, 60) \
                or not dialogs_on_show():
            failures.append("%s: no dialog came%s" % (name, run.report()))
            return
        time.sleep(0.3)
        window = main_window()
        subprocess.run(["wmctrl", "-i", "-c", window], env=display_env(), check=True)
        code = run.end(10)
        made = calls(run)
        print("%s: exit code %s, %d dialog(s) opened" % (name, code, len(made)))
        if code is None:
            failures.append("%s: still running 10 s after the close (%d dialogs opened)%s"
                            % (name, len(made), run.report()))
        elif code != 0:
            failures.append("%s: exit code %d%s" % (name, code, run.report()))
        if len(made) != 1:
            failures.append("%s: %d dialogs opened, not 1" % (name, len(made)))
    finally:
        run.close()


def check_one_after_another(runner, fixture):
    modals = ["show_message", "show_question", "get_string", "get_integer", "get_open_filename",
              "get_save_filename", "get_open_filename_ext", "get_save_filename_ext"]
    run = Run(runner, fixture, " ".join(modals), display_env())
    try:
        if not wait_for(lambda: dialogs_on_show() or run.process.poll() is not None, 60) or not dialogs_on_show():
            failures.append("one after another: no dialog came%s" % run.report())
            return
        time.sleep(0.3)
        run.process.send_signal(signal.SIGTERM)
        code = run.end(20)
        done = [line.split() for line in run.lines() if line.startswith("done ")]
        print("one after another: exit code %s, answered %s" % (code, [(d[2], d[3]) for d in done]))
        if code != 0:
            failures.append("one after another: exit code %s%s" % (code, run.report()))
        if [d[2] for d in done] != modals or any(d[1] != "1" for d in done):
            failures.append("one after another: answered %s, not each of %s once%s" % (done, modals, run.report()))
        slow = [(d[2], d[3]) for d in done[1:] if float(d[3]) > 0.5]
        if slow:
            failures.append("one after another: after the quit these still took their time: %s" % slow)
        if run.choosers():
            failures.append("one after another: a chooser started after the quit")
    finally:
        run.close()


def check_children(runner, fixture):
    env = dict(os.environ, SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy", LP_NUM_THREADS="2")
    for number, want in ((signal.SIGTERM, 0), (signal.SIGINT, 0), (signal.SIGHUP, 0),
                         (signal.SIGQUIT, -signal.SIGQUIT), (signal.SIGKILL, -signal.SIGKILL)):
        name = "a file chooser open at %s" % signal.Signals(number).name
        run = Run(runner, fixture, "get_open_filename", env)
        try:
            if not wait_for(lambda: run.choosers() or run.process.poll() is not None, 60) or not run.choosers():
                failures.append("%s: the chooser never started%s" % (name, run.report()))
                continue
            pid = run.choosers()[0]
            run.process.send_signal(number)
            code = run.end(20)
            gone = wait_for(lambda: not alive(pid), 10)
            print("%s: exit code %s, chooser %s" % (name, code, "ended" if gone else "still running"))
            if code != want:
                failures.append("%s: exit code %s, not %d%s" % (name, code, want, run.report()))
            if not gone:
                failures.append("%s: the chooser outlived the program" % name)
        finally:
            run.close()

    # A message before any window (the game file missing): with no display SDL shows
    # it through the chooser program too, from a child of a child of the program.
    for number in (signal.SIGTERM, signal.SIGHUP, signal.SIGKILL):
        name = "the message box before the window at %s" % signal.Signals(number).name
        run = Run(runner, fixture, "", env, game=False)
        try:
            if not wait_for(lambda: run.choosers() or run.process.poll() is not None, 60) or not run.choosers():
                print("%s: no box through the chooser program (%s): not checked" % (name, run.process.poll()))
                continue
            pid = run.choosers()[0]
            run.process.send_signal(number)
            code = run.end(20)
            gone = wait_for(lambda: not alive(pid), 10)
            print("%s: exit code %s, box %s" % (name, code, "ended" if gone else "still shown"))
            if code is None:
                failures.append("%s: the program did not end%s" % (name, run.report()))
            if not gone:
                failures.append("%s: the box outlived the program" % name)
        finally:
            run.close()


def main():
    mode, runner, fixture = sys.argv[1:4]
    if mode == "dialogs":
        for modal in ("show_message", "show_question", "get_string"):
            check_every_step(runner, fixture, modal, signal.SIGTERM)
        check_every_step(runner, fixture, "show_message", signal.SIGHUP)
        check_one_after_another(runner, fixture)
    elif mode == "close":
        with window_manager():
            for modal in ("show_message", "show_question", "get_string"):
                check_close_under_dialog(runner, fixture, modal)
    else:
        check_children(runner, fixture)
    for failure in failures:
        print("FAIL:", failure)
    print("FAILED" if failures else "passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
