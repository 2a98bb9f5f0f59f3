#!/usr/bin/env python3
"""Every built-in that makes an instance or changes one into another object, called
inside a try block in the bare runner (the games of make_creators_game.py), with a
Pre-Create that throws and with a Create that throws: each ends as
instance_create_depth does. The catch takes the exception, one instance of the
object stands (two for instance_copy, its source and the copy), so a Create that
ran after the Pre-Create threw (its first instruction destroys the instance) shows
as a missing instance, and position_change changes only the first of the two
instances under the point. A change whose old object's Destroy throws ends at the
changing code's catch too: the catch takes "destroy" and one obj_plain stands (its
Clean Up, which destroys it, does not run). Every built-in that destroys instances,
over two instances whose Destroy throws, ends at the destroying code's catch after
the first: the catch takes "destroy", one instance is left, and no Clean Up runs
(one started after the throw would leak what its first instruction pushed, which the
sanitizer reports). The runs end normally, without a sanitizer report.

    creators_test.py RUNNER FIXTURES_DIR
"""
import os
import subprocess
import sys

CREATORS = {
    "world_creators": ["instance_create_depth", "instance_create_layer_name", "instance_create_layer_id"],
    "world_creators_old": ["instance_create", "instance_create_depth"],
}
EVERY_FORMAT = ["instance_copy", "instance_change", "action_change_object", "position_change",
                "action_create_object", "action_create_object_motion", "action_create_object_random"]
CHANGERS = ["instance_change", "action_change_object", "position_change"]
THROWN = {"obj_pre": "pre", "obj_create": "create"}
DESTROYERS = ["instance_destroy_object", "instance_destroy_id", "instance_destroy_self", "action_kill_object",
              "position_destroy", "action_kill_position", "instance_destroy_no_events"]
LAYER_DESTROYERS = ["layer_destroy_instances", "layer_destroy"]
failures = []


def rows_of(out):
    """{(creator, object): [lines after the row's heading]}"""
    rows = {}
    current = None
    for line in out.splitlines():
        if line.startswith("row "):
            _, creator, obj = line.split()
            current = rows.setdefault((creator, obj), [])
        elif line in ("rows end", "tidy"):
            current = None
        elif current is not None and line:
            current.append(line)
    return rows


def outcome(creator, lines):
    """(what the catch took, how many instances the creator made)"""
    caught = lines[lines.index("caught") + 1] if "caught" in lines[:-1] else None
    try:
        count = int(float(lines[-1]))
    except (IndexError, ValueError):
        return caught, None
    return caught, count - (1 if creator == "instance_copy" else 0)


def main():
    runner, fixtures = sys.argv[1:3]
    env = dict(os.environ, SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy")
    for game, own in CREATORS.items():
        done = subprocess.run([runner, "-headless", "-game", os.path.join(fixtures, game + ".win")],
                              capture_output=True, text=True, timeout=240, env=env, cwd=os.path.dirname(runner))
        out = done.stdout + done.stderr
        if done.returncode != 0 or "Sanitizer" in out or "rows end" not in done.stdout:
            failures.append("%s: the run ends normally after its rows, exit %d\n%s" % (game, done.returncode, out))
        rows = rows_of(done.stdout)
        for obj, thrown in THROWN.items():
            reference = outcome("instance_create_depth", rows.get(("instance_create_depth", obj), []))
            if reference != (thrown, 1):
                failures.append("%s: instance_create_depth of %s: caught %r, made %r" % ((game, obj) + reference))
            for creator in own + EVERY_FORMAT:
                if (creator, obj) not in rows:
                    failures.append("%s: no row for %s of %s" % (game, creator, obj))
                    continue
                got = outcome(creator, rows[(creator, obj)])
                if got != reference:
                    failures.append("%s: %s of %s: caught %r, made %r; instance_create_depth: caught %r, made %r"
                                    % ((game, creator, obj) + got + reference))
        for creator in CHANGERS:
            got = outcome(creator, rows.get((creator, "obj_doomed"), []))
            if got != ("destroy", 1):
                failures.append("%s: %s of obj_doomed: caught %r, made %r; want 'destroy', 1" % ((game, creator) + got))
        for route in DESTROYERS + (LAYER_DESTROYERS if game == "world_creators" else []):
            obj = "obj_doomed" if route == "instance_destroy_no_events" else "obj_dying"
            lines = rows.get((route, obj), [])
            got = outcome(route, lines)
            if got != ("destroy", 1) or "cleanup" in lines:
                failures.append("%s: %s of two %s: caught %r, left %r; want 'destroy', 1 and no Clean Up\n%s"
                                % ((game, route, obj) + got + ("\n".join(lines),)))
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
