#!/usr/bin/env python3
"""What a newcomer's first runs of the bare runner say on the terminal: a copy of it in
a scratch folder with no data.win, started with no arguments (no display, so the file
chooser gives nothing), names the full path of the data.win it looked for and ends
with exit 1; a folder given to -game is said to be one; -playback with a missing file
and -record with a path that cannot be written each say so on standard error and the
game goes on to its end (vm_game, exit 0, after its line "end").

    runner_messages_test.py RUNNER FIXTURES_DIR
"""
import os
import shutil
import sys
import tempfile

from headless_run import run_windowless as run


def main():
    runner, fixtures = sys.argv[1], sys.argv[2]
    game = os.path.join(fixtures, "vm_game.win")
    failures = []

    def expect(condition, message, out, err):
        if not condition:
            failures.append("%s\n--- stdout\n%s\n--- stderr\n%s" % (message, out[-2000:], err[-2000:]))

    with tempfile.TemporaryDirectory() as folder:
        copy = os.path.join(folder, "runner")
        shutil.copy2(runner, copy)
        elsewhere = os.path.join(folder, "elsewhere")
        os.mkdir(elsewhere)

        code, out, err = run(copy, [], elsewhere)
        wanted = "Unable to find game!!: %s\n" % os.path.join(folder, "data.win")
        expect(code == 1, "no game: exit %d, not 1" % code, out, err)
        expect(wanted in err, "no game: standard error names the data.win beside the program", out, err)

        code, out, err = run(copy, ["-game", elsewhere], folder)
        wanted = "Unable to find game!!: %s is a directory, not a game file\n" % elsewhere
        expect(code == 1, "a folder: exit %d, not 1" % code, out, err)
        expect(wanted in err, "a folder given to -game is said to be one", out, err)

        cases = [
            ("-playback", os.path.join(folder, "missing.rec"), "Cannot read the playback file"),
            ("-record", os.path.join(folder, "no", "such", "folder", "keys.rec"), "Cannot write the record file"),
        ]
        for switch, path, words in cases:
            code, out, err = run(copy, ["-headless", "-game", game, switch, path], folder)
            wanted = "%s: %s: No such file or directory; the game runs without it\n" % (words, path)
            expect(wanted in err, "%s %s is reported on standard error" % (switch, path), out, err)
            expect(code == 0 and "end" in out.splitlines(), "%s: the game goes on to its end" % switch,
                   out, err)
    if failures:
        sys.exit("\n\n".join(failures))
    print("the bare runner names the missing data.win and the folder, and reports both record files")


if __name__ == "__main__":
    main()
