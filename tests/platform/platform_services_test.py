#!/usr/bin/env python3
"""The platform services without a back end here, through callbuiltins: the stub
families as one table (result, console lines and error reports of each call), the
push and Windows 8 names, the achievement and cloud built-ins with their request
ids, and the achievement cache file against bytes made with Python's struct.

usage: platform_services_test.py CALLBUILTINS
"""
import json
import os
import re
import struct
import subprocess
import sys
import tempfile

TOOL = sys.argv[1]
FAILURES = []
CACHE = "playerachievementcache.dat"
MARK = re.compile(r"@@mark (\d+)@@\n")


def check(what, got, want):
    if got != want:
        FAILURES.append(f"{what}: got {got!r}, want {want!r}")


def run(calls, save):
    """Each call's output line and the console text it wrote (standard error, cut
    at a marker message written after every call)."""
    marked = []
    for k, call in enumerate(calls):
        marked += [call, ["show_debug_message", f"@@mark {k}@@"]]
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
        json.dump(marked, f)
        path = f.name
    try:
        out = subprocess.run([TOOL, "-bundle", save, "-save", save + "/", path], capture_output=True, text=True,
                             check=True)
    finally:
        os.unlink(path)
    lines = [json.loads(line) for line in out.stdout.splitlines() if line.startswith("{")]
    results = [line for line in lines if "call" in line][0::2]
    events = [line for line in lines if "event" in line]
    pieces = MARK.split(out.stderr)
    texts = {int(pieces[i]): pieces[i - 1] for i in range(1, len(pieces), 2)}
    assert len(results) == len(calls), out.stdout + out.stderr
    return results, [texts.get(k, "<no mark>") for k in range(len(calls))], events


def value(line):
    return line["value"] if "value" in line else "error: " + line["error"]


KNOWN_REPORTS = ["Illegal argument count", "Illegal argument type", "Illegal advertising slot number",
                 "malformed analytics parameter must be string, number pair"]


def reports(text):
    """The known non-fatal error reports a call's console text holds."""
    return [r for r in KNOWN_REPORTS if r in text]


PHONE = "Windows Phone functionality not supported on this platform\n"
CYCLE = "incorrect arguments to winphone_tile_cycle_images( filename1, filename2, ... up to filename9 )\n"
WIN8 = "Windows8 functionality not supported\n"
UWP = "Windows UWP functionality not supported\n"
PUSH = "Push notification functionality not supported on this platform\n"
SLOT = "Illegal advertising slot number"

# (call, result, console text less error reports, error reports)
STUBS = [
    (["xboxone_fire_event"], -1, "", []),
    (["psn_tick", 1, "two", [3]], -1, "", []),
    (["switch_controller_support_set_all"], -1, "", []),
    (["video_open", "clip.mp4"], -1, "", []),
    (["xboxlive_stats_get_social_leaderboard", 1, 2, 3, 4, 5, 6, 7], -1, "", []),
    (["win8_share_url", "x", "y", "z"], 0, WIN8, []),
    (["win8_livetile_tile_clear"], 0, WIN8, []),
    (["uwp_appbar_add_element", 1, 2, 3, 4, 5, 6, 7], 0, UWP, []),
    (["winphone_tile_title", 5], 0, "incorrect arguments to winphone_tile_title( title )\n", []),
    (["winphone_tile_title", "a"], 0, PHONE, []),
    (["winphone_tile_icon_image", "a", "b"], 0, "incorrect arguments to winphone_tile_icon_image( filename )\n", []),
    (["winphone_tile_count", 1], None, PHONE, []),
    (["winphone_tile_wide_content", 1, 2], 0, PHONE, []),
    (["winphone_tile_cycle_images"], 0, CYCLE, ["Illegal argument count"]),
    (["winphone_tile_cycle_images"] + [f"f{i}.png" for i in range(10)], 0, CYCLE, ["Illegal argument count"]),
    (["winphone_tile_cycle_images", 1, "b"], 0, CYCLE, ["Illegal argument count"]),
    (["winphone_tile_cycle_images"] + [f"f{i}.png" for i in range(9)], 0, PHONE, []),
    (["ads_get_display_width", 5], 0, "", [SLOT]),
    (["ads_get_display_width", -1], 0, "", [SLOT]),
    (["ads_get_display_width", 4], 0, "", []),
    (["ads_get_display_height", 0], 0, "", []),
    (["ads_move", 1, 2, 7], None, "", [SLOT]),
    (["ads_move", 1, 2, 3], None, "", []),
    (["ads_disable", 9], None, "", [SLOT]),
    (["Qozo_DisableAds"], None, "", []),
    (["achievement_show", 1, "a"], None, "", []),
    (["achievement_map_leaderboard", "a", "b"], None, "", []),
    (["analytics_event_ext", "e", "k", 1, "j"], None, "", []),
    (["analytics_event_ext", "e", 1, "k"], None, "",
     ["malformed analytics parameter must be string, number pair"]),
    (["analytics_event_ext", "e"], None, "", []),
    (["clickable_exists", 3], None, "", []),
    (["achievement_login"], None, "", []),
    (["ads_interstitial_available"], 0, "", []),
    (["extension_stubfunc_string"], "", "", []),
    (["Qozo_OF_AcceptChallenge"], "", "", []),
    (["achievement_get_info", "x"], 0, "", []),
    (["achievement_send_challenge", "a", "b", 1, 2, "c"], 0, "", []),
    (["achievement_event", "x"], 0, "Calling F_Qozo_AchievementEvent\n", []),
    (["push_local_notification", 0, "t", "m", "d"], 0, PUSH, []),
    (["push_get_first_local_notification", 0], -1, "", []),
    (["push_get_next_local_notification", 0], -1, "", []),
    (["push_cancel_local_notification", 0], -1, "", []),
    (["push_get_application_badge_number"], -1, "", []),
    (["push_set_application_badge_number", 3], -1, "", []),
    (["achievement_post", "a", 1], 0, "", []),
    (["Qozo_PostAchievement", 1, "a"], 0, "", ["Illegal argument type"]),
    (["achievement_post", "a"], 0, "", ["Illegal argument count"]),
    (["achievement_post_score", "a", {"int32": 1}], 0, "", ["Illegal argument type"]),
    (["achievement_increment", "a", 2.5], 0, "", []),
    (["achievement_available"], 0, "", []),
    (["Qozo_AchievementsAvailable"], 0, "", []),
    (["cloud_string_save", 1, 2], 0, "", ["Illegal argument type"]),
    (["cloud_string_save", "x"], 0, "", ["Illegal argument count"]),
    (["cloud_file_save", "missing.txt", "d"], 0, "ERROR!!! :: Failed to open file: missing.txt\n", []),
    (["os_is_paused"], 0, "", []),
]


def stubs(save):
    results, texts, _ = run([case[0] for case in STUBS], save)
    for (call, want, console, errors), line, text in zip(STUBS, results, texts):
        what = json.dumps(call)[:70]
        check(what + " result", value(line), want)
        check(what + " reports", reports(text), errors)
        if errors:
            # The reports fill the rest of the text; the call's own line is there once.
            if console:
                check(what + " console line", text.count(console), 1)
        else:
            check(what + " console", text, console)


def request_ids(save):
    """Two cloud requests and the next request each have their own id, and no cloud
    event follows."""
    open(os.path.join(save, "notes.txt"), "w").write("cloud text")
    calls = [
        ["cloud_synchronise"],
        ["cloud_string_save", "data", "description"],
        ["cloud_file_save", "notes.txt", "d"],
        ["buffer_create", 4, 0, 1],
        ["buffer_save_async", {"$": 3}, "out.bin", 0, 4],
        ["@frames", 3],
    ]
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
        json.dump(calls, f)
        path = f.name
    try:
        out = subprocess.run([TOOL, "-bundle", save, "-save", save + "/", path], capture_output=True, text=True,
                             check=True)
    finally:
        os.unlink(path)
    lines = [json.loads(line) for line in out.stdout.splitlines()]
    results = {line["call"]: line.get("value") for line in lines if "call" in line}
    events = [line for line in lines if "event" in line]
    ids = [results[0], results[1], results[2], results[4]]
    check("four different request ids", len(set(ids)), 4)
    check("ids follow one counter", sorted(ids), list(range(min(ids), min(ids) + 4)))
    check("events", [(e["event"], e["async_load"].get("id")) for e in events], [([7, 72], results[4])])


def record(kind, name, value):
    return struct.pack("<i", kind) + name + b"\0" + struct.pack("<I", value)


def cache_after_run(save, contents):
    """The cache file after a run that started with these contents (None: none)."""
    path = os.path.join(save, CACHE)
    if contents is None:
        if os.path.exists(path):
            os.unlink(path)
    else:
        open(path, "wb").write(contents)
    results, _, _ = run([["achievement_available"]], save)
    check("run", value(results[0]), 0)
    return open(path, "rb").read() if os.path.exists(path) else None


def cache_files(save):
    one = record(1, b"a", 5)
    check("the ten bytes", one, bytes.fromhex("01000000610005000000"))
    check("one record round-trips", cache_after_run(save, one), one)
    several = record(1, b"coins", 0xFFFFFFFF) + record(2, b"speed", struct.unpack("<I", struct.pack("<f", 1.5))[0]) + \
        record(3, b"", 7) + record(-4, b"\xc3\xa9t\xc3\xa9", 9)
    check("several records round-trip", cache_after_run(save, several), several)
    for cut in (1, 4, 5, 7, 8):
        torn = one + record(1, b"bb", 6)[:-cut]
        check(f"a tail torn {cut} bytes short is dropped", cache_after_run(save, one + torn[len(one):]), one)
    check("no cache file: none written", cache_after_run(save, None), None)
    check("an empty file stays", cache_after_run(save, b""), b"")
    check("only a torn record: left alone", cache_after_run(save, b"\x01\x00\x00"), b"\x01\x00\x00")
    records = [record(1, b"n%d" % i, i) for i in range(2050)]
    check("2049 records of 2050 kept", cache_after_run(save, b"".join(records)), b"".join(records[:2049]))


with tempfile.TemporaryDirectory() as root:
    for name, test in [("stubs", stubs), ("ids", request_ids), ("cache", cache_files)]:
        folder = os.path.join(root, name)
        os.makedirs(folder)
        test(folder)

for failure in FAILURES:
    print(failure)
print(f"{0 if FAILURES else 1} passed, {len(FAILURES)} failed")
sys.exit(1 if FAILURES else 0)
