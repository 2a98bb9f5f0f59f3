#!/usr/bin/env python3
"""Sprindle under a file-size limit, with no display: the human-timed recording plays
New game until its first save lands; then, with the save there, the same recording
under a 100-byte limit (RLIMIT_FSIZE) takes "Resume game" (the menu's cursor starts
on it) and the level's start saves again. That write cannot land: the program says
so ("Cannot save PATH: File too large"), plays on (a quit signal then ends it with
exit code 0) and the old save is still there, byte for byte.

    save_limit_test.py SPRINDLE DATA_WIN
"""
import gzip
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SAVE = os.path.join("Sprindle", "Saves", "SprinSave.sav")
LIMIT = 100
# The limit set in the child, which then becomes the program. Python ignores
# SIGXFSZ, and exec keeps a signal ignored: the program gets the default back, as a
# shell gives it.
LIMITED = ("import os, resource, signal, sys; resource.setrlimit(resource.RLIMIT_FSIZE, (%d, %d)); "
           "signal.signal(signal.SIGXFSZ, signal.SIG_DFL); os.execv(sys.argv[1], sys.argv[1:])" % (LIMIT, LIMIT))


class Run:
    """The program with its output read as it comes (a pipe: no file-size limit)."""

    def __init__(self, args, env):
        self.process = subprocess.Popen(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        start_new_session=True)
        self.output = b""
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        for line in self.process.stdout:
            self.output += line

    def wait_for(self, predicate, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and self.process.poll() is None and not predicate():
            time.sleep(0.1)
        return predicate()

    def end(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            code = self.process.wait(60)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            code = self.process.wait()
        self.reader.join(10)
        return code

    def text(self):
        return self.output.decode(errors="replace")


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def main():
    program, data = sys.argv[1], sys.argv[2]
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        record = os.path.join(scratch, "human.rec")
        with gzip.open(os.path.join(HERE, "human.rec.gz"), "rb") as z, open(record, "wb") as out:
            out.write(z.read())
        home = os.path.join(scratch, "data")
        os.mkdir(home)
        save = os.path.join(home, SAVE)
        env = dict(os.environ, SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy", XDG_DATA_HOME=home,
                   LP_NUM_THREADS="2", MESA_SHADER_CACHE_DISABLE="true")
        args = [program, "-game", data, "-playback", record]

        first = Run(args, env)
        saved = first.wait_for(lambda: "Buffer Saved and Deleted!" in first.text(), 120)
        code = first.end()
        old = read(save)
        if not saved or not old:
            sys.exit("the first run saved nothing (exit code %s):\n%s" % (code, first.text()[-3000:]))

        limited = Run([sys.executable, "-c", LIMITED] + args, env)
        refused = "Cannot save %s: File too large" % save
        said = limited.wait_for(lambda: refused in limited.text(), 120)
        time.sleep(1)  # a few frames more: the game plays on
        alive = limited.process.poll() is None
        code = limited.end()
        kept = read(save)
        print("under a %d-byte limit: exit code %s, the refusal %s, the save %s" %
              (LIMIT, code, "said" if said else "not said",
               "kept" if kept == old else "gone" if kept is None else "changed"))
        if not said:
            failures.append("no %r line" % refused)
        if not alive or code != 0:
            failures.append("the run did not play on to end by the quit signal: exit code %s" % code)
        if kept != old:
            failures.append("the old save is %s" % ("gone" if kept is None else "changed (%d bytes)" % len(kept)))
        if failures:
            print(limited.text()[-3000:])
    if failures:
        sys.exit("\n".join(failures))
    print("the save that could not land left the old one, and the game played on")


if __name__ == "__main__":
    main()
