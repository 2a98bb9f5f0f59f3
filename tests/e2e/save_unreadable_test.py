#!/usr/bin/env python3
"""Sprindle with a save the disk cannot read, with no display: under strace, every
read of SprinSave.sav fails with EIO. The human-timed recording takes "Resume game"
(the menu's cursor starts on it), which cannot read the save, so the game plays
level 1 from its start; the level's start then saves. That save must not land over
the one the run could not read: the game says so and plays on (a quit signal then
ends it with exit code 0), and the old save (level 2, five seeds, a time) is still
there, byte for byte and the same file.

    save_unreadable_test.py SPRINDLE DATA_WIN
"""
import gzip
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import save_limit_test as limit  # noqa: E402

SAVE = limit.SAVE
REFUSED = "SprinSave.sav could not be read: this run does not save over it"
LANDED = "Buffer Saved and Deleted!"


def old_save():
    """A save the game would resume at level 2 with five seeds and one time."""
    text = json.dumps({"ROOT": ["12.34"] + ["00.00"] * 29}, separators=(",", ":")).encode()
    return bytes([0, 3, 5, 0]) + text + b"\0" + bytes([1])


def game_pid(tracer):
    """The traced program: strace's child."""
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        try:
            with open("/proc/%d/task/%d/children" % (tracer, tracer)) as f:
                children = f.read().split()
        except OSError:
            return None
        if children:
            return int(children[0])
        time.sleep(0.1)
    return None


def main():
    program, data = sys.argv[1], sys.argv[2]
    if not shutil.which("strace"):
        print("strace is missing")
        sys.exit(77)
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        record = os.path.join(scratch, "human.rec")
        with gzip.open(os.path.join(limit.HERE, "human.rec.gz"), "rb") as z, open(record, "wb") as out:
            out.write(z.read())
        home = os.path.join(scratch, "data")
        save = os.path.join(home, SAVE)
        os.makedirs(os.path.dirname(save))
        old = old_save()
        with open(save, "wb") as f:
            f.write(old)
        before = os.stat(save)
        env = dict(os.environ, SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy", XDG_DATA_HOME=home,
                   LP_NUM_THREADS="2", MESA_SHADER_CACHE_DISABLE="true")
        # Leak reports need ptrace, which strace holds.
        env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
        # Only the main thread is traced: it reads the save.
        strace = ["strace", "-qq", "-o", "/dev/null", "-P", save, "-e", "trace=read,pread64,readv",
                  "-e", "inject=read,pread64,readv:error=EIO"]
        run = limit.Run(strace + [program, "-game", data, "-playback", record], env)
        unread = run.wait_for(lambda: "SprinSave.sav could not be read: playing without it" in run.text(), 120)
        started = run.wait_for(lambda: REFUSED in run.text() or LANDED in run.text(), 120)
        time.sleep(1)  # a few frames more: the game plays on
        alive = run.process.poll() is None
        pid = game_pid(run.process.pid) if alive else None
        if pid:
            os.kill(pid, signal.SIGTERM)
        code = run.end()
        kept = limit.read(save)
        after = os.stat(save) if kept is not None else None
        same = after is not None and (after.st_ino, after.st_mtime_ns) == (before.st_ino, before.st_mtime_ns)
        print("with every read of the save failing: exit code %s, the save %s%s" %
              (code, "kept" if kept == old else "gone" if kept is None else "changed",
               "" if same or kept is None else " (replaced)"))
        if not unread:
            failures.append("the read fault never reached the game (no \"could not be read\" line)")
        elif not started:
            failures.append("the level never started (no save made or refused)")
        if LANDED in run.text():
            failures.append("a save landed over the one the run could not read")
        elif started and REFUSED not in run.text():
            failures.append("no %r line" % REFUSED)
        if not alive or code != 0:
            failures.append("the run did not play on to end by the quit signal: exit code %s" % code)
        if kept != old or not same:
            failures.append("the old save is %s" % ("gone" if kept is None else "changed" if kept != old else
                                                    "replaced by a copy"))
        if failures:
            print(run.text()[-3000:])
    if failures:
        sys.exit("\n".join(failures))
    print("the save the run could not read was left as it was, and the game played on")


if __name__ == "__main__":
    main()
