#!/usr/bin/env python3
"""action_webpage through callbuiltins: the address reaches a stand-in opener,
found first on PATH, as exactly one argument; what cannot be opened is reported.

usage: action_webpage_test.py CALLBUILTINS
"""
import json
import os
import subprocess
import sys
import tempfile
import time

TOOL = os.path.abspath(sys.argv[1])
ADDRESS = "http://example.com/a b;touch pwned $(id) `id`"

with tempfile.TemporaryDirectory() as folder:
    log = os.path.join(folder, "opened")
    opener = os.path.join(folder, "xdg-open")
    with open(opener, "w") as f:
        f.write('#!/bin/sh\nprintf "%s\\n" "$#" "$@" >> "$OPENER_LOG"\n')
    os.chmod(opener, 0o755)
    calls = [["action_webpage", ADDRESS], ["action_webpage", "-x"], ["action_webpage", 5],
             ["action_webpage", ""]]
    env = dict(os.environ, OPENER_LOG=log, PATH=folder + os.pathsep + os.environ.get("PATH", ""))
    done = subprocess.run([TOOL, "-"], input=json.dumps(calls), capture_output=True, text=True, env=env,
                          cwd=folder, check=True)
    for _ in range(100):
        if os.path.exists(log):
            break
        time.sleep(0.05)
    time.sleep(0.2)
    opened = open(log).read().splitlines() if os.path.exists(log) else []
    reports = [line for line in done.stderr.splitlines() if line == "Failed to open the webpage."]
    failures = []
    if opened != ["1", ADDRESS]:
        failures.append(f"the opener saw {opened!r}, want one argument {ADDRESS!r}")
    if os.path.exists(os.path.join(folder, "pwned")):
        failures.append("the address ran as a command")
    # Each report reaches standard error twice: the report and its console copy.
    if len(reports) != 6:
        failures.append(f"{len(reports) // 2} reports for the three addresses that cannot be opened")
    for failure in failures:
        print(failure)
    sys.exit(1 if failures else 0)
