#!/usr/bin/env python3
"""Sprindle with a save the disk cannot read, with no display: under strace, reads
of SprinSave.sav fail with EIO (every one, or one of the first four). The game reads
the save as it starts; the human-timed recording then takes "Resume game" (the
menu's cursor starts on it), which reads it again, and the level's start saves. A
run that could not read the save must not save over it: the game says so and plays
on (a quit signal then ends it with exit code 0), and the old save (level 2, five
seeds, a time) is still there, byte for byte and the same file. No read fault ends
the game.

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


def play(program, data, record, home, save, inject):
    """(the run's output, its exit code) with the save's reads failing as inject says."""
    env = dict(os.environ, SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy", XDG_DATA_HOME=home,
               LP_NUM_THREADS="2", MESA_SHADER_CACHE_DISABLE="true")
    # Leak reports need ptrace, which strace holds.
    env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
    # Only the main thread is traced: it reads the save.
    strace = ["strace", "-qq", "-o", "/dev/null", "-P", os.path.realpath(save), "-e", "trace=read,pread64,readv",
              "-e", "inject=read,pread64,readv:error=EIO" + inject]
    run = limit.Run(strace + [program, "-game", data, "-playback", record], env)
    run.wait_for(lambda: any(line in run.text() for line in (REFUSED, LANDED, "FATAL ERROR")), 120)
    time.sleep(1)  # a few frames more: the game plays on
    alive = run.process.poll() is None
    pid = game_pid(run.process.pid) if alive else None
    if pid:
        os.kill(pid, signal.SIGTERM)
    code = run.end()
    return run.text(), code if alive else "%s (ended by itself)" % code


def main():
    program, data = sys.argv[1], sys.argv[2]
    if not shutil.which("strace"):
        print("strace is missing")
        sys.exit(77)
    if subprocess.run(["strace", "-qq", "-o", "/dev/null", "true"]).returncode != 0:
        print("strace cannot trace here")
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
        # Every read failing; then one read, the first to the fourth (a disk failing
        # once: the start's read and the resume's, and a second read of either).
        for inject in ["", ":when=1", ":when=2", ":when=3", ":when=4"]:
            fault = "read %s of the save" % inject[6:] if inject else "every read of the save"
            with open(save, "wb") as f:
                f.write(old)
            before = os.stat(save)
            text, code = play(program, data, record, home, save, inject)
            kept = limit.read(save)
            after = os.stat(save) if kept is not None else None
            same = after is not None and (after.st_ino, after.st_mtime_ns) == (before.st_ino, before.st_mtime_ns)
            unread = "SprinSave.sav could not be read: playing without it" in text
            print("%s failing: exit code %s, the save %s, %s" %
                  (fault, code, "kept" if kept == old and same else "gone" if kept is None else "rewritten",
                   "the game said it could not read it" if unread else "read"))
            wrong = []
            if code != 0:
                wrong.append("the run did not play on to end by the quit signal: exit code %s" % code)
            if not inject and not unread:
                wrong.append("the read fault never reached the game (no \"could not be read\" line)")
            if unread:
                if LANDED in text:
                    wrong.append("a save landed over the one the run could not read")
                elif REFUSED not in text:
                    wrong.append("no %r line" % REFUSED)
                if kept != old or not same:
                    wrong.append("the old save is %s" % ("gone" if kept is None else "changed" if kept != old else
                                                         "replaced by a copy"))
            if wrong:
                failures += ["%s: %s" % (fault, w) for w in wrong]
                print(text[-3000:])
    if failures:
        sys.exit("\n".join(failures))
    print("a save the run could not read was left as it was, and the game played on")


if __name__ == "__main__":
    main()
