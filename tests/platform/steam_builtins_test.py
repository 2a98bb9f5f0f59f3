#!/usr/bin/env python3
"""The 82 steam_* built-ins without Steam (no app id), through callbuiltins: each
answers its fixed not-running value, with no arguments and with seven arguments
of kinds no getter accepts, and raises no error and reports nothing.

usage: steam_builtins_test.py CALLBUILTINS NAME_LIST
"""
import json
import subprocess
import sys

TOOL, NAME_LIST = sys.argv[1], sys.argv[2]

ZERO = {"steam_initialised", "steam_activate_overlay_browser", "steam_activate_overlay_user",
        "steam_activate_overlay_store", "steam_get_user_persona_name"}
EMPTY = {"steam_get_persona_name", "steam_current_game_language", "steam_available_languages",
         "steam_file_read"}
INT64 = {"steam_get_user_steam_id", "steam_ugc_create_query_user", "steam_ugc_create_query_user_ex",
         "steam_ugc_create_query_all", "steam_ugc_create_query_all_ex"}
UNDEFINED = {"steam_reset_all_stats", "steam_reset_all_stats_achievements", "steam_ugc_start_item_update"}


def expected(name):
    if name in ZERO:
        return {"kind": "number", "value": 0}
    if name in EMPTY:
        return {"kind": "string", "value": "", "bytes": ""}
    if name in INT64:
        return {"kind": "int64", "value": "-1"}
    if name in UNDEFINED:
        return {"kind": "undefined", "value": None}
    return {"kind": "number", "value": -1}


names = [line.split()[0] for line in open(NAME_LIST) if line.startswith("steam_")]
assert len(names) == 82 and len(set(names)) == 82, len(names)
wrong = [{"object": {"a": 1}}, ["x"], None, {"object": {}}, [[]], None, {"object": {"b": "c"}}]
calls = [[name] for name in names] + [[name] + wrong for name in names]
out = subprocess.run([TOOL], input=json.dumps(calls), capture_output=True, text=True, check=True)
lines = [json.loads(line) for line in out.stdout.splitlines() if line.startswith("{")]
failures = []
if len(lines) != len(calls):
    failures.append(f"{len(lines)} results for {len(calls)} calls:\n{out.stdout}{out.stderr}")
for line in lines:
    name = calls[line["call"]][0]
    got = {k: v for k, v in line.items() if k != "call"}
    if got != expected(name):
        failures.append(f"{name} ({len(calls[line['call']]) - 1} arguments): got {got}, want {expected(name)}")
if "Illegal" in out.stderr or "error" in out.stderr.lower():
    failures.append("reports on the console:\n" + out.stderr)
if failures:
    print("\n".join(failures))
    sys.exit(1)
print(f"{len(names)} built-ins, {len(calls)} calls")
