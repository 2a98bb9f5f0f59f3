#!/usr/bin/env python3
"""Saves of the real program cut short, driven from outside.

usage: save_life_test.py MODE LIFE_RUNNER LIFE_WIN      (MODE: cut, restart, kill or limit)

cut: a game saving 256 MiB at its end gets a second SIGTERM during the save: the
old file stays whole and nothing is left beside it. Files named like the
temporaries older versions wrote ("NAME.~DIGITS.DIGITS": of ended, running or no
processes, older than the boot) are the game's own: neither the game's next start
nor its writes of the files those names begin with touch them.
restart: in a process-id sandbox (a new PID namespace, where every run is process
1), a run killed (SIGKILL) while it writes its save is started again at once and
saves: that save lands.
kill: in such a sandbox and under strace (the game has the same process id in
every run), the saving run is killed at each system call of its save, and after
its last, then started again: the file holds its old or its whole new content, no
other file of the game is gone or changed, and the next save lands. Once as the
file system gives unnamed files, once with their open refused (as file systems
without them refuse it): then a cut write leaves its bytes so far under the
writer's random name, which no later run mistakes for its own.
limit: under a file-size limit (RLIMIT_FSIZE, set in the child that becomes the
program) the game's save past it cannot land: the program says so ("Cannot save
PATH: File too large"), is not killed by the limit's signal and ends as its game
ends (exit code 0); the old file stays, with nothing beside it.
Where no PID namespace can be made (or strace is missing) restart and kill are
skipped (exit code 77) with the reason.
(tests/shell/LifeGame.cpp is the game; its LIFE_SAVE saves a buffer of 'Z' bytes.)
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import life_test as life  # noqa: E402

SKIP = 77
SANDBOX = ["unshare", "--pid", "--fork", "--mount-proc", "--kill-child"]
# What the writer may leave from a kill between naming a whole file and its rename.
WRITERS_NAME = re.compile(r"^big\.dat\.~[0-9a-f]{16}$")
# The game's other files, named as the temporaries of older versions were, or not.
OTHERS = ("notes.txt", "big.dat.~1.1", "big.dat.~2.1", "big.dat.~2.7", "diary.~2147483647.1",
          "Saves/big.dat.~1.1", "Saves/s.sav.~2.3")


def sandbox_missing():
    """Why no PID namespace can be made here, or None."""
    try:
        probe = subprocess.run(SANDBOX + ["sh", "-c", "echo $$"], capture_output=True, text=True, timeout=30)
    except (OSError, subprocess.TimeoutExpired) as error:
        return "unshare: %s" % error
    if probe.returncode != 0 or probe.stdout.strip() != "1":
        return "unshare --pid --fork --mount-proc (needs root): %s" % (probe.stderr.strip() or probe.stdout.strip())
    return None


def setup(prefix, life_win):
    folder = tempfile.mkdtemp(prefix=prefix)
    game = os.path.join(folder, "life.win")
    shutil.copy(life_win, game)
    area = os.path.join(folder, "data", "ShellLife")
    os.makedirs(os.path.join(area, "Saves"))
    return folder, game, area


def plant(area, names, modified=None):
    for name in names:
        path = os.path.join(area, name)
        with open(path, "w") as f:
            f.write("keep " + name)
        if modified is not None:
            os.utime(path, (modified, modified))


def listing(area):
    """Every file below the save area: its bytes and last change."""
    out = {}
    for top, _, files in os.walk(area):
        for name in files:
            path = os.path.join(top, name)
            info = os.lstat(path)
            with open(path, "rb") as f:
                out[os.path.relpath(path, area)] = (f.read(), info.st_mtime_ns)
    return out


def log_lines(folder):
    return life.read(os.path.join(folder, "life.log")).splitlines()


def clear_log(folder):
    open(os.path.join(folder, "life.log"), "w").close()


def set_target(area, content):
    with open(os.path.join(area, "big.dat"), "wb") as f:
        f.write(content)


def target(area):
    with open(os.path.join(area, "big.dat"), "rb") as f:
        return f.read()


def saving_env(folder, size, name="big.dat"):
    # Leak reports need ptrace, which strace holds; a killed run has none to give.
    env = life.windowless_env(folder, LIFE_SAVE="%d %s" % (size, name), LIFE_STEPS=2)
    env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
    return env


def check_cut(runner, life_win):
    folder, game, area = setup("save_cut_", life_win)
    try:
        size = 256 << 20
        set_target(area, b"old")
        dead = subprocess.Popen(["true"])
        dead.wait()
        shaped = ["diary.~2147483647.1", "big.dat.~%d.1" % dead.pid, "big.dat.~%d.1" % os.getpid(),
                  "Saves/big.dat.~%d.4" % dead.pid, "Saves/other.bin.~%d.3" % dead.pid]
        plant(area, shaped)
        plant(area, ["big.dat.~%d.2" % os.getpid(), "Saves/big.dat.~1.1"], modified=time.time() - 3600)
        plant(area, ["big.dat.~1.9"], modified=1)  # before the last boot
        before = listing(area)

        # The second signal has to land while the file is written: a save that beat it
        # is tried again.
        cut = False
        for attempt in range(5):
            clear_log(folder)
            run = life.Run([runner, "-game", game], folder, life.windowless_env(folder, LIFE_SAVE="%d big.dat" % size),
                           "cut%d" % attempt)
            if not life.wait_for(lambda: life.runs(folder) or not run.alive(), 120) or not run.alive():
                life.fail("the saving game never started", run)
                run.end(0)
                return
            run.signal(signal.SIGTERM)
            life.wait_for(lambda: "saving" in log_lines(folder) or not run.alive(), 60)
            run.signal(signal.SIGTERM)
            code = run.end(60)
            if "saved %d" % size in log_lines(folder):
                continue
            cut = True
            print("the second signal cut the save: exit code %s" % code)
            if code != 128 + signal.SIGTERM:
                life.fail("the second signal: exit code %s, not %d" % (code, 128 + signal.SIGTERM), run)
            break
        if not cut:
            life.fail("five saves each ended before the second signal")
        if listing(area) != before:
            life.fail("the cut save changed the save area: %s" % sorted(set(listing(area)) ^ set(before)))

        # The next start (-headless: up to the first room), then games that write
        # diary, big.dat and Saves/big.dat.
        run = life.Run([runner, "-headless", "-game", game], folder, life.windowless_env(folder), "start")
        code = run.end(120)
        if code != 0:
            life.fail("the next start: exit code %s" % code, run)
        for name in ("diary", "big.dat", "Saves/big.dat"):
            clear_log(folder)
            run = life.Run([runner, "-game", game], folder,
                           life.windowless_env(folder, LIFE_SAVE="16 %s" % name, LIFE_STEPS=2), "write")
            code = run.end(120)
            if code != 0 or "saved 16" not in log_lines(folder):
                life.fail("the game that writes %s: exit code %s" % (name, code), run)
            with open(os.path.join(area, name), "rb") as f:
                if f.read() != b"Z" * 16:
                    life.fail("%s does not hold the save" % name)
        now = listing(area)
        for name, (content, modified) in before.items():
            if name == "big.dat":
                continue
            if name not in now:
                life.fail("%s is gone" % name)
            elif now[name] != (content, modified):
                life.fail("%s changed" % name)
        extra = sorted(set(now) - set(before) - {"diary", "Saves/big.dat"})
        if extra:
            life.fail("files the writes left: %s" % extra)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def children(pid):
    try:
        return [int(n) for n in life.read("/proc/%d/task/%d/children" % (pid, pid)).split()]
    except ValueError:
        return []


def writing_into(pid, area):
    """Whether the process holds a file of the save area open for writing (not yet
    renamed over the target)."""
    try:
        for fd in os.listdir("/proc/%d/fd" % pid):
            try:
                path = os.readlink("/proc/%d/fd/%s" % (pid, fd))
                flags = int(life.read("/proc/%d/fdinfo/%s" % (pid, fd)).split("flags:")[1].split()[0], 8)
            except (OSError, IndexError, ValueError):
                continue
            if path.startswith(area + "/") and flags & (os.O_WRONLY | os.O_RDWR):
                return True
    except OSError:
        pass
    return False


def check_restart(runner, life_win):
    missing = sandbox_missing()
    if missing:
        print("SKIP:", missing)
        return SKIP
    folder, game, area = setup("save_restart_", life_win)
    # Not the names older versions drew for process 1's first write: the killed run
    # is to leave what it leaves.
    others = [name for name in OTHERS if not name.startswith("big.dat.~1.")]
    try:
        plant(area, others)
        size, again = 256 << 20, (256 << 20) + 1
        cut = False
        for attempt in range(5):
            set_target(area, b"old")
            before = listing(area)
            clear_log(folder)
            run = life.Run(SANDBOX + [runner, "-game", game], folder, saving_env(folder, size), "killed%d" % attempt)
            inner = []
            life.wait_for(lambda: inner.extend(children(run.process.pid)) or inner or not run.alive(), 60)
            if not inner:
                life.fail("the sandbox started no game", run)
                run.end(0)
                return
            # Killed once its save's file is open, before the file is in place.
            life.wait_for(lambda: writing_into(inner[0], area) or not run.alive(), 120)
            try:
                os.killpg(run.process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            killed = time.monotonic()
            run.process.wait()
            if "saved %d" % size in log_lines(folder):
                if target(area) != b"Z" * size:
                    life.fail("the first save did not land", run)
                    break
                continue
            if "saving" not in log_lines(folder):
                continue
            cut = True
            if listing(area) != before:
                life.fail("the killed save changed the save area: %s" % sorted(set(listing(area)) ^ set(before)))
            # Started again at once: process 1 again, as the killed run was.
            clear_log(folder)
            run = life.Run(SANDBOX + [runner, "-game", game], folder, saving_env(folder, again), "again%d" % attempt)
            later = time.monotonic() - killed
            code = run.end(120)
            print("killed while saving, started again %.3f s later: exit code %s" % (later, code))
            if code != 0 or "saved %d" % again not in log_lines(folder):
                life.fail("the run started again: exit code %s" % code, run)
            if target(area) != b"Z" * again:
                life.fail("the save after the restart did not land (big.dat holds %d bytes)" % len(target(area)), run)
            now = listing(area)
            for name in others:
                if now.get(name) != before[name]:
                    life.fail("%s is gone or changed" % name)
            if set(now) != set(before):
                life.fail("files left beside: %s" % sorted(set(now) ^ set(before)))
            break
        if not cut:
            life.fail("five saves each ended before the kill")
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 0


# The system calls the kills land on; the save's are found among them.
TRACED = "openat,open,creat,write,pwrite64,writev,linkat,link,rename,renameat,renameat2,close,unlink,unlinkat," \
         "getrandom,fsync,fdatasync,ftruncate,fallocate,mkdir,mkdirat,lseek,copy_file_range,sendfile"
CALL = re.compile(r"^(\w+)\((.*)$")


def calls(trace):
    """The traced calls in order: (name, text)."""
    out = []
    for line in life.read(trace).splitlines():
        match = CALL.match(line)
        if match:
            out.append((match.group(1), line))
    return out


def plain(text):
    """A call without its result."""
    return re.sub(r"\s*= .*$", "", text)


def shape(text):
    """A call with what differs between runs (numbers, drawn names and bytes) taken out."""
    return re.sub(r"[0-9a-f]{16}|\\x[0-9a-f]{2}|\d+", "#", plain(text))


def same_call(killed, meant):
    """Whether a killed call is the one meant: the call and the one before it the same
    but for what differs between runs (a call cut before its output shows none)."""
    (name, text), (_, before) = killed[-1], killed[-2]
    (meant_name, meant_text), (_, meant_before) = meant
    return (name == meant_name and shape(before) == shape(meant_before) and
            (shape(text) == shape(meant_text) or "<unfinished ...>" in text))


def sandboxed_id(run, runner):
    """The game's process id inside its sandbox (below unshare and strace), or None."""
    name = os.path.basename(runner)[:15]
    found = []

    def look():
        for child in children(run.process.pid):
            found.extend(p for p in children(child) if life.read("/proc/%d/comm" % p).strip() == name)
        return found or not run.alive()
    life.wait_for(look, 120)
    for line in life.read("/proc/%d/status" % found[0]).splitlines() if found else []:
        if line.startswith("NSpid:"):
            return int(line.split()[-1])
    return None


def traced_run(runner, game, folder, size, tag, tampering=()):
    """(the run, its exit code, its trace, the game's process id in the sandbox);
    tampering: strace's inject= texts."""
    trace = os.path.join(folder, tag + ".trace")
    strace = ["strace", "-qq", "-o", trace, "-e", "trace=" + TRACED]
    for text in tampering:
        strace += ["-e", "inject=" + text]
    run = life.Run(SANDBOX + strace + [runner, "-game", game], folder, saving_env(folder, size), tag)
    pid = sandboxed_id(run, runner)
    return run, run.end(180), trace, pid


def save_segment(trace_calls, log):
    """The indices of the save's calls: after the log's "saving" line is closed, up
    to and with the opening of the log for "saved"."""
    opens = [i for i, (name, text) in enumerate(trace_calls) if name == "openat" and log in text]
    if len(opens) < 3:
        return []
    begin = next(i for i in range(opens[-2], len(trace_calls)) if trace_calls[i][0] == "close") + 1
    return list(range(begin, opens[-1] + 1))


def occurrence(trace_calls, index):
    """Which call of its name the call at index is, from 1."""
    name = trace_calls[index][0]
    return sum(1 for n, _ in trace_calls[:index + 1] if n == name)


def kill_each_step(runner, game, folder, area, pids, unnamed):
    """One pass: with the file system's unnamed files, or (unnamed False) with the
    unnamed file's open refused as a file system without them refuses it."""
    log = os.path.join(folder, "life.log")
    old, size, again = b"old", 1 << 20, (1 << 20) + 1
    tampering = []
    set_target(area, old)
    clear_log(folder)
    run, code, trace, pid = traced_run(runner, game, folder, size, "reference")
    reference = calls(trace)
    if not unnamed:
        steps = save_segment(reference, log)
        first = next((i for i in steps if "O_TMPFILE" in reference[i][1]), None)
        if first is None:
            life.fail("the save opened no unnamed file", run)
            return
        tampering = ["openat:error=EOPNOTSUPP:when=%d" % occurrence(reference, first)]
        clear_log(folder)
        run, code, trace, pid = traced_run(runner, game, folder, size, "reference", tampering)
        reference = calls(trace)
    pids.add(pid)
    steps = save_segment(reference, log)
    what = "unnamed files" if unnamed else "no unnamed files"
    if code != 0 or not steps or target(area) != b"Z" * size:
        life.fail("%s: the traced reference save: exit code %s, %d calls in its save" % (what, code, len(steps)), run)
        return
    print("%s: the save's calls:\n  %s" % (what, "\n  ".join(reference[i][1] for i in steps)))
    for step in steps:
        name, text = reference[step]
        # strace tampers with the calls of one name one way: with the unnamed file's
        # open refused, no open is killed (the named file's open follows the call
        # killed before it with nothing between).
        if not unnamed and name == "openat":
            continue
        set_target(area, old)
        before = listing(area)
        landed = None
        for attempt in range(3):
            clear_log(folder)
            kill = "%s:signal=KILL:when=%d" % (name, occurrence(reference, step))
            run, code, trace, pid = traced_run(runner, game, folder, size, "kill%d" % step, tampering + [kill])
            pids.add(pid)
            killed = calls(trace)
            if len(killed) >= 2 and same_call(killed, (reference[step], reference[step - 1])):
                landed = plain(text if "<unfinished ...>" in killed[-1][1] else killed[-1][1])
                break
        if landed is None:
            where = plain(killed[-1][1]) if killed else "nothing"
            life.fail("%s: the kill meant for %s landed on %s" % (what, plain(text), where), run)
            continue
        content = target(area)
        if content not in (old, b"Z" * size):
            life.fail("killed at %s: big.dat holds %d bytes, neither the old file nor the new" %
                      (landed, len(content)))
        now = listing(area)
        for other in OTHERS:
            if other not in before or now.get(other) != before[other]:
                life.fail("killed at %s: %s is gone or changed" % (landed, other))
        for extra in sorted(set(now) - set(before)):
            bytes_left = now[extra][0]
            # The whole file named for its rename, the kill landing before that;
            # without unnamed files, the named file as far as it was written.
            whole = bytes_left == b"Z" * size
            if not WRITERS_NAME.match(extra) or not (whole or (not unnamed and b"Z" * len(bytes_left) == bytes_left)):
                life.fail("killed at %s: %s left (%d bytes)" % (landed, extra, len(bytes_left)))
            else:
                print("killed at %s: %s left, %d bytes of the new file" % (landed, extra, len(bytes_left)))
            os.unlink(os.path.join(area, extra))
        clear_log(folder)
        run, code, _, pid = traced_run(runner, game, folder, again, "again%d" % step, tampering)
        pids.add(pid)
        print("killed at %s: big.dat %s; the next run: exit code %s, big.dat %d bytes" %
              (landed, "old" if content == old else "new", code, len(target(area))))
        if code != 0 or "saved %d" % again not in log_lines(folder):
            life.fail("the run after the kill at %s: exit code %s" % (landed, code), run)
        if target(area) != b"Z" * again:
            life.fail("the save after the kill at %s did not land" % landed, run)
        if set(listing(area)) != set(before):
            life.fail("after the kill at %s and the next save: %s" % (landed, sorted(set(listing(area)) ^ set(before))))


def check_kill(runner, life_win):
    missing = sandbox_missing() or (None if shutil.which("strace") else "no strace here")
    if missing:
        print("SKIP:", missing)
        return SKIP
    folder, game, area = setup("save_kill_", life_win)
    try:
        plant(area, OTHERS)
        pids = set()
        for unnamed in (True, False):
            kill_each_step(runner, game, folder, area, pids, unnamed)
        print("the game's process id in every run:", sorted(pids, key=str))
        if len(pids) != 1 or None in pids:
            life.fail("the runs had process ids %s, not one" % sorted(pids, key=str))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 0


def check_limit(runner, life_win):
    folder, game, area = setup("save_limit_", life_win)
    try:
        limit, size = 1 << 20, 4 << 20
        set_target(area, b"old")
        before = listing(area)
        # Python ignores SIGXFSZ, and exec keeps a signal ignored: the program gets
        # the default back, as a shell gives it.
        limited = ("import os, resource, signal, sys; resource.setrlimit(resource.RLIMIT_FSIZE, (%d, %d)); "
                   "signal.signal(signal.SIGXFSZ, signal.SIG_DFL); os.execv(sys.argv[1], sys.argv[1:])"
                   % (limit, limit))
        run = life.Run([sys.executable, "-c", limited, runner, "-game", game], folder,
                       life.windowless_env(folder, LIFE_SAVE="%d big.dat" % size, LIFE_STEPS=2), "limited")
        code = run.end(120)
        said = "Cannot save %s: File too large" % os.path.join(area, "big.dat")
        print("a %d-byte save under a %d-byte limit: exit code %s" % (size, limit, code))
        if code != 0:
            life.fail("exit code %s, not 0 (%d: killed by SIGXFSZ)" % (code, -signal.SIGXFSZ), run)
        elif said not in life.read(run.out) + life.read(run.err):
            life.fail("no %r line" % said, run)
        if "saved %d" % size not in log_lines(folder):
            life.fail("the game did not go on after its save", run)
        if listing(area) != before:
            life.fail("the save area changed: %s" % sorted(set(listing(area)) ^ set(before)))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 0


def main():
    mode, args = sys.argv[1], sys.argv[2:]
    code = {"cut": check_cut, "restart": check_restart, "kill": check_kill, "limit": check_limit}[mode](*args)
    if code == SKIP and not life.failures:
        return SKIP
    for failure in life.failures:
        print("FAIL:", failure)
    print("FAILED" if life.failures else "passed")
    return 1 if life.failures else 0


if __name__ == "__main__":
    sys.exit(main())
