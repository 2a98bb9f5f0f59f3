#!/usr/bin/env python3
"""Two bare runners playing net_rely_steady through 127.0.0.1: one sends reliable
datagrams to the other at a steady rate a game sends (10 and 20 a frame, each
pair of runners beside the other) for 2,400 frames, and both go on 600 frames
more. The receiver prints the counter of every datagram delivered: each counter
sent is printed exactly once, and neither runner writes a line of a datagram
dropped or given up.

    rely_steady_test.py RUNNER GAME_WIN
"""
import os
import re
import socket
import subprocess
import sys
import tempfile
import time

RUNNER, GAME = sys.argv[1], sys.argv[2]
SEND_STEPS = 60 * 40
RATES = (10, 20)
FAILURES = []


def free_ports(count):
    """Ports free now, all different (each held until all are chosen)."""
    held = []
    for _ in range(count):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind(("127.0.0.1", 0))
        held.append(s)
    ports = [s.getsockname()[1] for s in held]
    for s in held:
        s.close()
    return ports


def start(port, peer, rate):
    """The runner, its output to a file of its own (a pipe read only at the end
    would fill and hold the runner up)."""
    env = dict(os.environ, SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy", RELY_PORT=str(port),
               RELY_PEER=str(peer), RELY_RATE=str(rate))
    output = tempfile.TemporaryFile("w+")
    process = subprocess.Popen([RUNNER, "-game", GAME], stdout=output, stderr=subprocess.STDOUT, text=True, env=env)
    process.output = output
    return process


def finish(process):
    process.wait(timeout=600)
    process.output.seek(0)
    return process.output.read()


pairs = []
ports = free_ports(2 * len(RATES))
for i, rate in enumerate(RATES):
    receiver_port, sender_port = ports[2 * i], ports[2 * i + 1]
    print(f"{rate} a frame: receiver on {receiver_port}, sender on {sender_port}")
    receiver = start(receiver_port, sender_port, 0)
    pairs.append((rate, receiver, None, sender_port, receiver_port))
# The receivers first: a datagram sent before one listens is sent again anyway.
time.sleep(1)
pairs = [(rate, receiver, start(sender_port, receiver_port, rate)) for rate, receiver, _, sender_port, receiver_port
         in pairs]
for rate, receiver, sender in pairs:
    try:
        received = finish(receiver)
        sent = finish(sender)
    except subprocess.TimeoutExpired:
        receiver.kill()
        sender.kill()
        FAILURES.append(f"{rate} a frame: the runners did not end")
        continue
    counts = {}
    for line in received.splitlines():
        if re.fullmatch(r"[0-9]+", line):
            counts[int(line)] = counts.get(int(line), 0) + 1
    total = rate * SEND_STEPS
    missing = [n for n in range(total) if n not in counts]
    repeated = [n for n, times in counts.items() if times > 1]
    strange = [n for n in counts if n >= total]
    if missing or repeated or strange:
        FAILURES.append(f"{rate} a frame: {total} sent, {len(missing)} never delivered (the first {missing[:5]}), "
                        f"{len(repeated)} delivered more than once, {len(strange)} never sent")
    if os.environ.get("RELY_STEADY_KEEP"):
        for who, output in (("receiver", received), ("sender", sent)):
            with open(os.path.join(os.environ["RELY_STEADY_KEEP"], f"{rate}_{who}.txt"), "w") as out:
                out.write(output)
    for who, output in (("receiver", received), ("sender", sent)):
        drops = [line for line in output.splitlines() if "dropping" in line or "giving up" in line]
        if drops:
            FAILURES.append(f"{rate} a frame, {who}: {len(drops)} lines of drops, the first: {drops[0]}")
    for who, process in (("receiver", receiver), ("sender", sender)):
        if process.returncode != 0:
            FAILURES.append(f"{rate} a frame, {who}: exit status {process.returncode}")

for failure in FAILURES:
    print(failure)
print(f"{len(FAILURES)} failures")
sys.exit(1 if FAILURES else 0)
