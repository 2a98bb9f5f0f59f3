#!/usr/bin/env python3
"""Bytecode games in the programs, as a game developer runs them:

- the bare runner plays vm_game -headless: its global code prints constants,
  conversions, branches and script results in order and ends with game_end (exit 0,
  under LeakSanitizer); -trace names each unit and script call, -vmlisting lists
  the code;
- vm_game_variables sums 1..100 in global variables (5050), then its room's
  creation code walks a with-block over the room's four instances, last first,
  and ends the game (exit 0);
- a call to a script that does not exist stops the game (exit 255) with its message;
- a script error nothing catches (a callv of a number, a popz of an unset value) is
  reported by its name and message and ends the game (exit 1) before anything after it;
- a script that calls itself for ever ends in the stack-overflow exit (1);
- sprindle refuses vm_game at load (its code names are not Sprindle's), and still
  plays its own data.win.

    vm_game_test.py RUNNER SPRINDLE FIXTURES_DIR
"""
import os
import subprocess
import sys

EXPECTED = [
    "constants", "2.50", "-1", "3000000000", "7",
    "conversions", "2", "-2147483648", "3000000000", "1.23457e+06", "true", "-5", "1", "4", "4",
    "branches", "bt fell through",
    "scripts", "42", "0", "undefined", "script three",
    "end",
]


def run(program, args, leaks=True):
    env = dict(os.environ, SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy")
    if not leaks:
        # A fatal error leaves the process at once, with the game still loaded.
        env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
    done = subprocess.run([program] + args, capture_output=True, text=True, timeout=240, env=env,
                          cwd=os.path.dirname(program))
    return done.returncode, done.stdout, done.stderr


def check(condition, message, out="", err=""):
    if not condition:
        print("FAILED:", message)
        print("--- stdout\n" + out + "\n--- stderr\n" + err)
        sys.exit(1)


def main():
    runner, sprindle, fixtures = sys.argv[1:4]
    game = os.path.join(fixtures, "vm_game.win")

    code, out, err = run(runner, ["-headless", "-game", game])
    check(code == 0, "the runner plays the bytecode game to its end, exit %d" % code, out, err)
    lines = out.splitlines()
    check(lines[lines.index("constants"):][: len(EXPECTED)] == EXPECTED if "constants" in lines else False,
          "the game printed its values in order", out, err)

    code, out, err = run(runner, ["-headless", "-trace", "-vmlisting", "-game", game])
    check(code == 0, "the traced run ends as the plain one", out, err)
    for line in ("script = kzl_GlobalInit_main", "script call = kzl_Script_scr_answer",
                 "script call = kzl_Script_scr_three", "call.i        show_debug_message"):
        check(line in out + err, "-trace and -vmlisting print " + line, out, err)

    code, out, err = run(runner, ["-headless", "-game", os.path.join(fixtures, "vm_game_variables.win")])
    check(code == 0, "the runner plays the variable game to its end, exit %d" % code, out, err)
    lines = out.splitlines()
    wanted = ["variables", "5050", "with", "100004", "100003", "100002", "100001", "end"]
    check("variables" in lines and lines[lines.index("variables"):][: len(wanted)] == wanted,
          "the loop's sum and the with-block's instances, last first", out, err)

    code, out, err = run(runner, ["-headless", "-game", os.path.join(fixtures, "vm_game_missing.win")], leaks=False)
    check(code == 255, "a call to a missing script ends the game with 255, got %d" % code, out, err)
    check("call to non-existent script" in out + err, "the missing script is named", out, err)

    # A script error nothing catches is reported by its name and message and ends
    # the game; the code after it and the next instance's Create never run.
    for fixture, report in (("vm_game_uncaught.win", "TypeError: Invalid callv target #2"),
                            ("vm_game_uncaught_collector.win", "ReferenceError: DoPopNull : Could not find variable")):
        code, out, err = run(runner, ["-headless", "-game", os.path.join(fixtures, fixture)], leaks=False)
        check(code == 1, "%s: the uncaught error ends the game with 1, got %d" % (fixture, code), out, err)
        check("Unable to find a handler for exception " + report in (out + err).replace("\r", ""),
              "%s: the report names the error" % fixture, out, err)
        lines = out.splitlines()
        check("first" in lines and "after the error" not in lines and "second" not in lines,
              "%s: nothing runs after the error" % fixture, out, err)

    code, out, err = run(runner, ["-headless", "-game", os.path.join(fixtures, "vm_game_recursion.win")], leaks=False)
    check(code == 1, "endless recursion is the stack-overflow exit, got %d" % code, out, err)
    check("Stack overflow detected - kzl_Script_scr_again" in out + err, "the overflow names the script", out, err)

    code, out, err = run(sprindle, ["-headless", "-game", game], leaks=False)
    check(code != 0, "sprindle refuses a foreign data file", out, err)
    check("Code entry 0 of the data file is kzl_GlobalInit_main, but the compiled game has "
          "kzl_Script_savegame_file_write there" in out + err, "the refusal names the index and both names", out, err)

    code, out, err = run(sprindle, ["-headless"])
    check(code == 0, "sprindle still plays its own data.win, exit %d" % code, out, err)
    print("bytecode games: runner plays, stops and overflows as expected; sprindle refuses them")


if __name__ == "__main__":
    main()
