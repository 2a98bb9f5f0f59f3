"""Runs a program of ours with no display and no sound device, as the e2e scripts that
read what it says on the terminal do."""
import os
import subprocess


def run_windowless(program, args, cwd):
    """(exit code, standard output, standard error) of the program run in cwd."""
    env = dict(os.environ, SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy")
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    # Runs refused at load leave at once, with the game half loaded.
    env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
    done = subprocess.run([program] + args, capture_output=True, text=True, timeout=240, env=env, cwd=cwd)
    return done.returncode, done.stdout, done.stderr
