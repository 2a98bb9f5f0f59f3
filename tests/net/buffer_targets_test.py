#!/usr/bin/env python3
"""Work that finishes after its call and names a buffer, through callbuiltins:
HTTP requests into a buffer, with a buffer's bytes as their body, and to a file;
asynchronous buffer loads and saves, alone and in a group; a GIF recording into
its own buffer; a buffer sound's hold on the buffer it was made from. Each row
lets the buffer go before the work is done (buffer_delete, through a stale index
for the GIF's buffer, or for a load or a sound, whose hold refuses that, gif_save
destroying the GIF's own buffer they were pointed at) and gives its index to a
new buffer filled with "U" (or, for a queued game load, holding a save): the work
must never write, read, release or destroy that new buffer, and its event or
result tells whether it was done.

usage: buffer_targets_test.py CALLBUILTINS GAME_FILE
"""
import base64
import http.server
import json
import os
import subprocess
import sys
import tempfile
import threading

TOOL = sys.argv[1]
GAME = sys.argv[2]
FAILURES = []
BODY = b"HTTPBODY"
LOADED = b"LOADED!!"
NEW = base64.b64encode(b"U" * 8).decode()


def check(what, got, want):
    if got != want:
        FAILURES.append(f"{what}: got {got!r}, want {want!r}")


class Peer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self):
        super().__init__(("127.0.0.1", 0), Handler)
        self.bodies = {}


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self):
        size = int(self.headers.get("Content-Length", "0"))
        self.server.bodies[self.path] = self.rfile.read(size) if size else b""
        self.send_response(200)
        self.send_header("Content-Length", str(len(BODY)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(BODY)

    do_GET = do_PUT = answer


def run(calls, save, audio=False):
    """Runs the calls in the tool with the test game loaded (the GIF built-ins are
    registered for its format); with sound (the dummy driver) where asked."""
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
        json.dump(calls, f)
        path = f.name
    env = {k: v for k, v in os.environ.items() if not k.lower().endswith("_proxy")}
    try:
        done = subprocess.run([TOOL, "-save", save + "/", "-game", GAME] + ([] if audio else ["-noaudio"]) + [path],
                              capture_output=True,
                              text=True, env=env,
                              timeout=120)
    finally:
        os.unlink(path)
    lines = [json.loads(line) for line in done.stdout.splitlines() if line.startswith("{")]
    results = {line["call"]: line for line in lines if "call" in line}
    events = [line for line in lines if "event" in line]
    if len(results) != len(calls) or done.returncode != 0:
        FAILURES.append(f"a run ended with {done.returncode} or did not answer every call:\n" + done.stdout[-3000:] +
                        done.stderr[-3000:])
    return results, events, done.stderr


def value(results, k):
    return results.get(k, {}).get("value")


def new_buffer(k):
    """Calls k and k + 1: a fixed 8-byte buffer (the lowest free index) filled with "U"."""
    return [["buffer_create", 8, 0, 1], ["buffer_fill", {"$": k}, 0, 1, 85, 8]]


def saved_anywhere(root, name):
    return any(name in files for _, _, files in os.walk(root))


def main():
    peer = Peer()
    threading.Thread(target=peer.serve_forever, daemon=True).start()
    base = f"http://127.0.0.1:{peer.server_address[1]}"
    # Each row: its calls (the work's own call at "work", the new buffer made at
    # "new", taking the index of the one made at "old", 0 when absent), what the
    # work's event must say (where it has one), a console line it must show, and
    # a check of its own.
    rows = [
        {
            "what": "http_request into a buffer that stays",
            "calls": [["buffer_create", 1, 1, 1], ["http_request", base + "/stay", "GET", -1, {"$": 0}],
                      ["@frames", 120], ["buffer_base64_encode", {"$": 0}, 0, len(BODY)]],
            "work": 1, "event": (62, "status", 0),
            "own": lambda r, root: check("the response is in the buffer", value(r, 3),
                                         base64.b64encode(BODY).decode()),
        },
        {
            "what": "http_request into a buffer deleted in flight",
            "calls": [["buffer_create", 1, 1, 1], ["http_request", base + "/gone", "GET", -1, {"$": 0}],
                      ["buffer_delete", {"$": 0}]] + new_buffer(3) + [["@frames", 120]],
            "work": 1, "new": 3, "event": (62, "status", -1),
        },
        {
            "what": "http_request sending a buffer deleted in flight",
            "calls": [["buffer_create", 8, 0, 1], ["buffer_fill", {"$": 0}, 0, 1, 66, 8],
                      ["http_request", base + "/put", "PUT", -1, {"$": 0}],
                      ["buffer_delete", {"$": 0}]] + new_buffer(4) + [["@frames", 120]],
            "work": 2, "new": 4, "event": (62, "status", 0),
            "own": lambda r, root: check("the body sent is the buffer as it was at the call",
                                         peer.bodies.get("/put"), b"B" * 8),
        },
        {
            "what": "http_get_file beside a buffer taking a deleted one's index",
            "calls": [["buffer_create", 1, 1, 1], ["http_get_file", base + "/file", "dl/got.bin"],
                      ["buffer_delete", {"$": 0}]] + new_buffer(3) + [["@frames", 120]],
            "work": 1, "new": 3, "event": (62, "status", 0),
            "own": lambda r, root: check("the file holds the body",
                                         open(os.path.join(root, "dl", "got.bin"), "rb").read()
                                         if os.path.exists(os.path.join(root, "dl", "got.bin")) else None, BODY),
        },
        {
            "what": "buffer_load_async into a buffer that stays",
            "calls": [["buffer_create", 8, 0, 1], ["buffer_load_async", {"$": 0}, "in.bin", 0, -1],
                      ["@frames", 5], ["buffer_base64_encode", {"$": 0}, 0, 8]],
            "work": 1, "event": (72, "status", 1),
            "own": lambda r, root: check("the file is in the buffer", value(r, 3), base64.b64encode(LOADED).decode()),
        },
        {
            # The lowest free index, found by a buffer made and deleted, is the one
            # the GIF's buffer takes.
            "what": "buffer_load_async into a buffer destroyed past its hold",
            "calls": [["buffer_create", 1, 1, 1], ["buffer_delete", {"$": 0}], ["gif_open", 4, 4],
                      ["buffer_load_async", {"$": 0}, "in.bin", 0, -1],
                      ["gif_save", {"$": 2}, "out.gif"]] + new_buffer(5) + [["@frames", 5]],
            "work": 3, "new": 5, "event": (72, "status", 0),
        },
        {
            "what": "a group's load into a buffer destroyed past its hold",
            "calls": [["buffer_async_group_begin", "grp"], ["buffer_create", 1, 1, 1], ["buffer_delete", {"$": 1}],
                      ["gif_open", 4, 4], ["buffer_load_async", {"$": 1}, "in.bin", 0, -1],
                      ["gif_save", {"$": 3}, "out.gif"]] + new_buffer(6) + [["buffer_async_group_end"],
                                                                             ["@frames", 5]],
            "work": 8, "new": 6, "old": 1, "event": (72, "status", 0),
        },
        {
            "what": "buffer_save_async of a buffer deleted before the save runs",
            "calls": [["buffer_create", 8, 0, 1], ["buffer_fill", {"$": 0}, 0, 1, 83, 8],
                      ["buffer_save_async", {"$": 0}, "saved.bin", 0, -1],
                      ["buffer_delete", {"$": 0}]] + new_buffer(4) + [["@frames", 5]],
            "work": 2, "new": 4, "event": (72, "status", 1),
            "own": lambda r, root: check("the file holds the buffer as it was at the call",
                                         open(os.path.join(root, "default", "saved.bin"), "rb").read()
                                         if os.path.exists(os.path.join(root, "default", "saved.bin")) else None,
                                         b"S" * 8),
        },
        {
            "what": "a group's save of a buffer deleted before the group ends",
            "calls": [["buffer_async_group_begin", "grps"], ["buffer_create", 8, 0, 1],
                      ["buffer_fill", {"$": 1}, 0, 1, 83, 8], ["buffer_save_async", {"$": 1}, "saved.bin", 0, -1],
                      ["buffer_delete", {"$": 1}]] + new_buffer(5) + [["buffer_async_group_end"], ["@frames", 5]],
            "work": 7, "new": 5, "old": 1, "event": (72, "status", 1),
            "own": lambda r, root: check("the group's file holds the buffer as it was at the call",
                                         open(os.path.join(root, "grps", "saved.bin"), "rb").read()
                                         if os.path.exists(os.path.join(root, "grps", "saved.bin")) else None,
                                         b"S" * 8),
        },
        {
            # The GIF's buffer takes the lowest free index, which the game still
            # holds from a buffer it deleted, and deletes again.
            "what": "gif_save of a GIF whose buffer a stale index deleted",
            "calls": [["buffer_create", 1, 1, 1], ["buffer_delete", {"$": 0}], ["gif_open", 4, 4],
                      ["buffer_delete", {"$": 0}]] + new_buffer(4) + [["gif_save", {"$": 2}, "out.gif"]],
            "new": 4,
            "own": lambda r, root: check("gif_save fails and saves nothing",
                                         (value(r, 6), saved_anywhere(root, "out.gif")), (-1, False)),
        },
        {
            "what": "gif_save_buffer of a GIF whose buffer a stale index deleted",
            "calls": [["buffer_create", 1, 1, 1], ["buffer_delete", {"$": 0}], ["gif_open", 4, 4],
                      ["buffer_delete", {"$": 0}]] + new_buffer(4) + [["gif_save_buffer", {"$": 2}],
                                                                       ["gif_add_surface", {"$": 2}, -1, 1]],
            "new": 4,
            "own": lambda r, root: check("gif_save_buffer hands over no buffer and the GIF is closed",
                                         (value(r, 6), value(r, 7)), (-1, -1)),
        },
        {
            "what": "gif_save_buffer of a GIF whose buffer stays",
            "calls": [["gif_open", 4, 4], ["gif_save_buffer", {"$": 0}], ["buffer_base64_encode", {"$": 1}, 0, 6]],
            "own": lambda r, root: check("the buffer starts with the signature", value(r, 2),
                                         base64.b64encode(b"GIF89a").decode()),
        },
        {
            # A buffer sound holds the buffer it was made from; gif_save destroys
            # the GIF's own buffer past that hold, as the end of an event does the
            # buffer it lent.
            "what": "a buffer sound's hold on a buffer destroyed past it",
            "audio": True,
            "calls": [["buffer_create", 1, 1, 1], ["buffer_delete", {"$": 0}], ["gif_open", 4, 4],
                      ["buffer_write", {"$": 0}, 1, 7], ["audio_create_buffer_sound", {"$": 0}, 1, 8000, 0, 1, 0],
                      ["gif_save", {"$": 2}, "out.gif"]] + new_buffer(6) + [["audio_free_buffer_sound", {"$": 4}]],
            "new": 6,
            "own": lambda r, root: check("the sound was made and freed",
                                         ((value(r, 4) or -1) >= 0, value(r, 8)), (True, 1)),
        },
        {
            # A load is queued for the next step: the buffer is deleted before it
            # and a new one taking its index holds a sound save of its own.
            "what": "game_load_buffer of a buffer deleted before the step",
            "calls": [["buffer_create", 1, 1, 1], ["game_load_buffer", {"$": 0}], ["buffer_delete", {"$": 0}],
                      ["buffer_create", 1, 1, 1], ["game_save_buffer", {"$": 3}], ["buffer_seek", {"$": 3}, 0, 0],
                      ["@frames", 2], ["buffer_tell", {"$": 3}]],
            "console": "No buffer available for 0",
            "own": lambda r, root: check("the new buffer is not loaded", (value(r, 3), value(r, 7)), (0, 0)),
        },
        {
            "what": "game_load_buffer of a buffer that stays",
            "calls": [["buffer_create", 1, 1, 1], ["game_save_buffer", {"$": 0}], ["buffer_seek", {"$": 0}, 0, 0],
                      ["game_load_buffer", {"$": 0}], ["@frames", 2], ["buffer_tell", {"$": 0}]],
            "own": lambda r, root: check("the buffer is read", (value(r, 5) or 0) > 0, True),
        },
    ]
    for row in rows:
        with tempfile.TemporaryDirectory() as root:
            for name in ("in.bin", "grp/in.bin"):
                os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
                with open(os.path.join(root, name), "wb") as f:
                    f.write(LOADED)
            calls = row["calls"]
            if "new" in row:
                k = len(calls)
                calls = calls + [["buffer_base64_encode", {"$": row["new"]}, 0, 8],
                                 ["buffer_tell", {"$": row["new"]}], ["buffer_delete", {"$": row["new"]}],
                                 ["buffer_exists", {"$": row["new"]}]]
            failures = len(FAILURES)
            results, events, console = run(calls, root, row.get("audio", False))
            if "event" in row:
                subtype, key, want = row["event"]
                work_id = value(results, row["work"])
                mine = [e["async_load"] for e in events
                        if e["event"] == [7, subtype] and e["async_load"].get("id") == work_id]
                check("the work's one event", len(mine), 1)
                check(f"its {key}", mine[0].get(key) if mine else None, want)
            if "new" in row:
                check("the new buffer took the index", value(results, row["new"]),
                      value(results, row.get("old", 0)))
                check("the new buffer's bytes are its own", value(results, k), NEW)
                check("the new buffer's position is its own", value(results, k + 1), 0)
                # A hold the work took on the buffer it named is not released on the new one.
                check("the new buffer is deleted with no complaint", (results.get(k + 2, {}).get("error"),
                      value(results, k + 3)), (None, False))
                check("no hold lowered below zero", "less than zero" in console, False)
            if "console" in row:
                check("the game hears why", row["console"] in console, True)
            if "own" in row:
                row["own"](results, root)
            for i in range(failures, len(FAILURES)):
                FAILURES[i] = f"{row['what']}: {FAILURES[i]}"
    peer.shutdown()
    for failure in FAILURES:
        print("FAIL:", failure)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
