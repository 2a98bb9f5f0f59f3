#!/usr/bin/env python3
"""tools/gamepack/example as a game developer uses it: `gamepack --help` prints the usage
(exit 0), `gamepack build` packs a copy of the folder, and the bare runner plays it. The
ball's Create prints "ball created", its Step moves it and prints "bounce" at the room's
edge, its Draw draws it every frame; the run is stopped with SIGTERM (exit 0) once the
bounce was printed, with no error on the way.

    example_game_test.py GAMEPACK RUNNER EXAMPLE_DIR
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time


def fail(message, out=""):
    sys.exit("FAILED: %s\n%s" % (message, out[-3000:]))


def main():
    gamepack, runner, example = (os.path.abspath(a) for a in sys.argv[1:4])
    for flag in ("--help", "-h", "help"):
        done = subprocess.run([gamepack, flag], capture_output=True, text=True, timeout=60)
        if done.returncode != 0 or "gamepack build DIR -o FILE" not in done.stdout or "unknown" in done.stderr:
            fail("gamepack %s: exit %d" % (flag, done.returncode), done.stdout + done.stderr)

    with tempfile.TemporaryDirectory() as folder:
        game_dir = os.path.join(folder, "example")
        shutil.copytree(example, game_dir)
        game = os.path.join(folder, "example.win")
        done = subprocess.run([gamepack, "build", game_dir, "-o", game], capture_output=True, text=True, timeout=120)
        if done.returncode != 0:
            fail("gamepack build: exit %d" % done.returncode, done.stdout + done.stderr)

        log = os.path.join(folder, "output.txt")
        env = dict(os.environ, SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy")
        with open(os.path.join(folder, "run.txt"), "w+") as printed:
            program = subprocess.Popen([runner, "-game", game, "-output", log], stdout=printed,
                                       stderr=subprocess.STDOUT, cwd=folder, env=env)
            # A busy machine plays slowly: wait for the line, however long it takes, up to a bound.
            deadline = time.monotonic() + 180
            lines = []
            while time.monotonic() < deadline and program.poll() is None:
                if os.path.exists(log):
                    with open(log) as f:
                        lines = f.read().splitlines()
                if "bounce" in lines:
                    break
                time.sleep(0.2)
            running = program.poll() is None
            if running:
                program.send_signal(signal.SIGTERM)
            try:
                code = program.wait(timeout=120)
            except subprocess.TimeoutExpired:
                program.kill()
                program.wait()
                code = None
            printed.seek(0)
            out = printed.read()
        if not running:
            fail("the game ended by itself (exit %s) before it bounced; output %r" % (code, lines), out)
        if code != 0:
            fail("SIGTERM: exit %s, not 0" % code, out)
        said = [line for line in lines if line in ("ball created", "bounce")]
        if said[:2] != ["ball created", "bounce"]:
            fail("the output console holds %r, not the Create line and then the Step's bounce" % lines, out)
        if "ERROR" in out:
            fail("an error on the way", out)
    print("the example game packs and plays: %s" % ", ".join(said[:2]))


if __name__ == "__main__":
    main()
