#!/usr/bin/env python3
"""The network_* built-ins through callbuiltins, one run per case, on 127.0.0.1:
limits and their messages, sends that must send nothing, what datagrams reach a
Python UDP socket (plain, framed and reliable, checked with struct and zlib), a
server's clients outliving it, and a Python peer exchanging reliable datagrams
with the tool's frames (repeats, damage, acknowledgements and resends).

usage: network_builtins_test.py CALLBUILTINS
"""
import json
import os
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

TOOL = sys.argv[1]
FAILURES = []
MAGIC = 0xDEADC0DE


def check(what, got, want):
    if got != want:
        FAILURES.append(f"{what}: got {got!r}, want {want!r}")


HELD = []


def free_port(kind=socket.SOCK_STREAM):
    """A port for the engine to bind later. A stream port stays bound here
    (SO_REUSEADDR, never listening) until the script ends: no other program can
    take it in the meantime, and the engine, whose stream sockets have
    SO_REUSEADDR too, may still bind and listen on it. A datagram port cannot be
    shared so and is released at once."""
    if kind != socket.SOCK_STREAM:
        with socket.socket(socket.AF_INET, kind) as s:
            s.bind(("127.0.0.1", 0))
            return s.getsockname()[1]
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("", 0))
    HELD.append(s)
    return s.getsockname()[1]


def run(calls):
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
        json.dump(calls, f)
        path = f.name
    with tempfile.TemporaryDirectory() as save:
        try:
            out = subprocess.run([TOOL, "-save", save + "/", path], capture_output=True, text=True, timeout=120)
        finally:
            os.unlink(path)
    lines = [json.loads(line) for line in out.stdout.splitlines() if line.startswith("{")]
    results = {line["call"]: line.get("value", line.get("error")) for line in lines if "call" in line}
    if len(results) != len(calls) or out.returncode != 0:
        FAILURES.append(f"a run ended with {out.returncode} or did not answer every call:\n" + out.stdout +
                        out.stderr)
    return results, out.stderr


def buffer_of(size, byte):
    """Calls 0 and 1: a fixed buffer of size bytes, all byte."""
    return [["buffer_create", size, 0, 1], ["buffer_fill", {"$": 0}, 0, 1, byte, size]]


def reliable_crc(datagram):
    # The reliable header's CRC: the usual CRC-32 without its final inversion.
    return zlib.crc32(datagram[4:]) ^ 0xFFFFFFFF


def numbered(kind, number, payload=b""):
    body = struct.pack("<II", kind, number) + payload
    return struct.pack("<I", zlib.crc32(body) ^ 0xFFFFFFFF) + body


def ack_list(datagram):
    """The numbers of an acknowledgement, or None for anything else."""
    if len(datagram) < 12 or datagram[4] != 2:
        return None
    return list(struct.unpack(f"<{(len(datagram) - 12) // 4}I", datagram[12:]))


def reliable_peer(peer, engine_port, log):
    """Answers the engine's first reliable datagram as the cases below need; every
    datagram from the engine goes to log as (seconds after the first, bytes)."""
    peer.settimeout(60)
    first = peer.recv(65536)
    start = time.monotonic()
    log.append((0.0, first))
    to = ("127.0.0.1", engine_port)
    peer.sendto(numbered(1, 7, b"hello"), to)
    peer.sendto(numbered(1, 7, b"hello"), to)
    damaged = bytearray(numbered(1, 8, b"bad"))
    damaged[0] ^= 1
    # Bad datagrams write a line a second at most: these go 2 s apart, after the repeat.
    bad = [(2.0, bytes(damaged)), (4.0, bytes(7)), (6.0, numbered(5, 9, b"odd"))]
    acked = False
    peer.settimeout(0.1)
    while time.monotonic() - start < 9.5:
        if bad and time.monotonic() - start >= bad[0][0]:
            peer.sendto(bad.pop(0)[1], to)
        try:
            got = peer.recv(65536)
        except socket.timeout:
            continue
        log.append((time.monotonic() - start, got))
        if got == first and not acked:
            # The resend: acknowledge it, in a datagram numbered 100.
            peer.sendto(numbered(2, 100, first[8:12]), to)
            acked = True


def reliable_exchange():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as peer:
        peer.bind(("127.0.0.1", 0))
        peer_port = peer.getsockname()[1]
        engine_port = free_port(socket.SOCK_DGRAM)
        log = []
        thread = threading.Thread(target=reliable_peer, args=(peer, engine_port, log), daemon=True)
        thread.start()
        calls = buffer_of(5, 0x61) + [
            ["network_create_socket_ext", 1, engine_port], ["network_set_config", 2, {"$": 2}],
            ["network_send_udp", {"$": 2}, "127.0.0.1", peer_port, {"$": 0}, 5], ["@frames", 720]]
        results, console = run(calls)
        thread.join(70)
    check("reliable: sends", [results.get(k) for k in (2, 3, 4)], [0, 0, 5])
    if not log:
        FAILURES.append("reliable: the engine sent nothing")
        return
    first = log[0][1]
    check("reliable: first datagram", (len(first), first[4], first[12:]), (17, 1, b"a" * 5))
    check("reliable: crc", struct.unpack("<I", first[:4])[0], reliable_crc(first))
    copies = [at for at, got in log if got == first]
    # Sent again once unacknowledged, not before 3 s; the acknowledgement ends it.
    check("reliable: copies of the first", len(copies), 2)
    if len(copies) > 1 and copies[1] < 2.5:
        FAILURES.append(f"reliable: resent after {copies[1]:.2f} s")
    acks = [ack_list(got) for _, got in log if ack_list(got) is not None]
    for ack in [got for _, got in log if ack_list(got) is not None]:
        check("reliable: acknowledgement crc", struct.unpack("<I", ack[:4])[0], reliable_crc(ack))
    # 7 once although it came twice, the damaged 8 never; then our acknowledgement 100.
    distinct = []
    for ack in acks:
        if ack not in distinct:
            distinct.append(ack)
    # 7 once although it came twice, the damaged 8 never; then our acknowledgement
    # 100, for acknowledgements are numbered too.
    check("reliable: acknowledged", distinct, [[7], [100]])
    tail = f" from 127.0.0.1:{peer_port}"
    for line, count in ((f"Already received packet 7{tail}", 1), (f"RELY: crc on incoming packet{tail}", 1),
                        (f"RELY: malformed packet{tail}", 2)):
        check(f"reliable: lines {line!r}", console.count(line), count)


def burst():
    """254 numbered datagrams in a burst: one acknowledgement at once, with all 254."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as peer:
        peer.bind(("127.0.0.1", 0))
        peer_port = peer.getsockname()[1]
        engine_port = free_port(socket.SOCK_DGRAM)
        got = []

        def play():
            peer.settimeout(60)
            got.append(peer.recv(65536))
            for number in range(1, 255):
                peer.sendto(numbered(1, 1000 + number, b"x"), ("127.0.0.1", engine_port))
                if number % 32 == 0:
                    time.sleep(0.02)  # the engine's socket queue is not unbounded
            peer.settimeout(0.2)
            end = time.monotonic() + 0.8
            while time.monotonic() < end:
                try:
                    got.append(peer.recv(65536))
                except socket.timeout:
                    pass

        thread = threading.Thread(target=play, daemon=True)
        thread.start()
        run(buffer_of(1, 0x62) + [["network_create_socket_ext", 1, engine_port], ["network_set_config", 2, 0],
                                  ["network_send_udp", 0, "127.0.0.1", peer_port, {"$": 0}, 1], ["@frames", 60]])
        thread.join(70)
    acks = [ack_list(datagram) for datagram in got[1:] if ack_list(datagram) is not None]
    check("burst: acknowledgements within 0.8 s", acks, [list(range(1001, 1255))])


def table_cases():
    tcp = free_port()
    udp = free_port(socket.SOCK_DGRAM)
    many = [["network_create_socket", 0] for _ in range(1025)]
    cases = [
        # (name, calls, {call: result}, messages on the console)
        ("1014 clients are allowed, 1015 are not",
         [["network_create_server", 0, tcp, 1014], ["network_create_server", 0, free_port(), 1015],
          ["network_create_server", 0, free_port(), 0]],
         {0: 0, 1: -1, 2: -1},
         ["Maximum number of clients for server must be less than 1014 on this platform",
          "Maximum number of clients for server cannot be less than 1"]),
        ("Bluetooth", [["network_create_socket", 2], ["network_create_socket_ext", 2, free_port()],
                       ["network_create_server", 2, free_port(), 4]],
         {0: -1, 1: -1, 2: -1}, ["Error: Bluetooth not yet implemented"]),
        ("an unknown option",
         [["network_set_config", 7, 0], ["network_set_config", -1, 0], ["network_set_config", 0, 2000],
          ["network_set_config", 2, 1023], ["network_set_config", 4, 5000], ["network_set_config", 1, False]],
         {0: -1, 1: -1, 2: 0, 3: 0, 4: 0, 5: 0}, ["network_set_config : unknown parameter"]),
        ("free indices send nothing",
         buffer_of(8, 65) + [["network_send_packet", 3, {"$": 0}, 8], ["network_send_raw", -1, {"$": 0}, 8],
                             ["network_send_udp", 1024, "127.0.0.1", 9, {"$": 0}, 8],
                             ["network_send_udp_raw", 40, "127.0.0.1", 9, {"$": 0}, 8],
                             ["network_send_broadcast", 40, 9, {"$": 0}, 8], ["network_set_timeout", 40, 5, 5],
                             ["network_destroy", 40]],
         {2: -1, 3: -1, 4: -1, 5: -1, 6: -1, 7: 0, 8: None}, []),
        ("a broadcast with no buffer", [["network_create_socket", 1], ["network_send_broadcast", 0, 9, 77, 8]],
         {0: 0, 1: -1}, ["Illegal Buffer ID"]),
        ("connect's arguments",
         [["network_connect", 0, "127.0.0.1"], ["network_connect", 77, "127.0.0.1", tcp],
          ["network_connect_raw", 1024, "127.0.0.1", tcp], ["network_create_server", 0, tcp, 2],
          ["network_connect", 0, "127.0.0.1", tcp]],
         {0: 0, 1: 0, 2: 0, 3: 0, 4: 0}, ["Illegal argument count", "Illegal socket index"]),
        ("the 1025th socket", many + [["network_create_server", 0, free_port(), 2]],
         {0: 0, 1023: 1023, 1024: -1, 1025: -1}, ["Cannot allocate any more sockets",
                                                  "Cannot allocate anymore sockets"]),
        ("a port already bound", [["network_create_socket_ext", 1, udp], ["network_create_socket_ext", 1, udp],
                                  ["network_create_socket", 0], ["network_set_config", 4, 0],
                                  ["network_set_config", 4, 1]],
         # A stream socket has no OS socket before its connect: the option fails.
         {0: 0, 1: -1, 2: 1, 3: 0, 4: -1}, []),
        ("names", [["network_resolve", "localhost"], ["network_resolve", "127.0.0.1"],
                   ["network_resolve", "10.1.2.3"]],
         {0: "127.0.0.1", 1: "127.0.0.1", 2: "10.1.2.3"}, []),
        ("a destroyed server's clients live on",
         buffer_of(5, 66) + [["network_create_server", 0, tcp, 4], ["network_create_socket", 0],
                             ["network_connect", 1, "127.0.0.1", tcp], ["network_destroy", 0],
                             ["network_send_packet", 2, {"$": 0}, 5], ["network_send_packet", 1, {"$": 0}, 5],
                             ["network_send_packet", 0, {"$": 0}, 5], ["network_send_packet", 2, {"$": 0}, 6]],
         {2: 0, 3: 1, 4: 0, 6: 17, 7: 17, 8: -1, 9: -1}, []),
        ("a raw server and a raw connect",
         buffer_of(8, 67) + [["network_create_server_raw", 0, tcp, 2], ["network_create_socket", 0],
                             ["network_connect_raw", 1, "127.0.0.1", tcp], ["network_send_raw", 1, {"$": 0}, 8],
                             ["network_send_raw", 1, {"$": 0}, 9], ["network_set_timeout", 1, 100, 100]],
         {2: 0, 3: 1, 4: 0, 5: 8, 6: -1, 7: 0}, []),
    ]
    for name, calls, want, messages in cases:
        results, console = run(calls)
        for k, value in want.items():
            check(f"{name}: call {k} {calls[k][0]}", results.get(k), value)
        for message in messages:
            if message not in console:
                FAILURES.append(f"{name}: no \"{message}\" on the console:\n{console}")


def udp_cases():
    """What the sends hand to a real UDP socket, datagram by datagram."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as peer:
        peer.bind(("127.0.0.1", 0))
        peer.settimeout(5)
        port = peer.getsockname()[1]
        calls = buffer_of(5, 0x5A) + [
            ["network_create_socket", 1],                                # 2
            ["network_send_udp_raw", {"$": 2}, "127.0.0.1", port, {"$": 0}, 6],  # 3: past the buffer
            ["network_send_udp", {"$": 2}, "127.0.0.1", port, {"$": 0}, 6],      # 4: past the buffer
            ["network_send_udp_raw", {"$": 2}, "127.0.0.1", port, {"$": 0}, 5],  # 5
            ["network_send_udp", {"$": 2}, "127.0.0.1", port, {"$": 0}, 3],      # 6
            ["network_set_config", 2, {"$": 2}],                         # 7
            ["network_send_udp", {"$": 2}, "127.0.0.1", port, {"$": 0}, 6],      # 8: past the buffer
            ["network_send_udp", {"$": 2}, "127.0.0.1", port, {"$": 0}, 5],      # 9
            ["network_send_udp_raw", {"$": 2}, "127.0.0.1", port, {"$": 0}, 2],  # 10: never numbered
            ["network_set_config", 3, {"$": 2}],                         # 11
            ["network_send_udp", {"$": 2}, "127.0.0.1", port, {"$": 0}, 1],      # 12
        ]
        results, _ = run(calls)
        for k, want in {3: -1, 4: -1, 5: 5, 6: 15, 7: 0, 8: -1, 9: 5, 10: 2, 11: 0, 12: 13}.items():
            check(f"udp: call {k} {calls[k][0]}", results.get(k), want)
        got = []
        try:
            while len(got) < 6:
                got.append(peer.recv(65536))
                peer.settimeout(1)
        except socket.timeout:
            pass
    check("udp: datagrams", len(got), 5)
    if len(got) < 5:
        return
    check("udp: raw", got[0], b"\x5a" * 5)
    check("udp: framed", got[1], struct.pack("<III", MAGIC, 12, 3) + b"\x5a" * 3)
    crc, kind, number = struct.unpack("<IIi", got[2][:12])
    check("udp: reliable payload", got[2][12:], b"\x5a" * 5)
    # Receivers look at the low byte; the others name the sender's run.
    check("udp: reliable type", kind & 0xFF, 1)
    check("udp: reliable run named", kind >> 8 != 0, True)
    check("udp: reliable crc", crc, reliable_crc(got[2]))
    check("udp: raw beside reliable", got[3], b"\x5a" * 2)
    check("udp: framed again", got[4], struct.pack("<III", MAGIC, 12, 1) + b"\x5a")


def main():
    check("crc vector", zlib.crc32(b"123456789") ^ 0xFFFFFFFF, 0x340BC6D9)
    table_cases()
    udp_cases()
    reliable_exchange()
    burst()
    for failure in FAILURES:
        print(failure)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
