#!/usr/bin/env python3
"""Waits for the runner's ping on a datagram port, then logs in to its debug
server with the words the test wrote into [Debugger] and checks the server's
words in the answer. Arguments: debug port, ping port (0: no ping is awaited).
Exit 0 when all holds."""
import socket
import struct
import sys

port, ping_port = int(sys.argv[1]), int(sys.argv[2])
failures = []

if ping_port:
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.bind(("127.0.0.1", ping_port))
    udp.settimeout(10)
    datagram, sender = udp.recvfrom(64)
    if datagram != struct.pack("<III", 0xDEADC0DE, 12, 8) + b"KZS:Ping":
        failures.append(f"ping {datagram!r}")
    if sender[0] != "127.0.0.1":
        failures.append(f"ping from {sender}")

s = socket.create_connection(("127.0.0.1", port), timeout=10)
greeting = b"KZ:Omnira-Connect\0"
got = b""
while len(got) < len(greeting):
    chunk = s.recv(len(greeting) - len(got))
    if not chunk:
        break
    got += chunk
if got != greeting:
    failures.append(f"greeting {got!r}")
s.sendall(struct.pack("<IIII", 0x11111111, 0x2222, 16, 0))
answer = s.recv(12)
if answer != struct.pack("<III", 0xABCDEF01, 0x33, 12):
    failures.append(f"login answer {answer!r}")
# The game answers a request after the login: the selected instance.
s.sendall(struct.pack("<IIII", 0xBE11C0DE, 44, 16, 15))
selected = s.recv(16)
if selected != struct.pack("<IIIi", 0xBE11C0DE, 16, 15, -1):
    failures.append(f"selected {selected!r}")
# A request whose total cannot hold its own words drops the client.
s.sendall(struct.pack("<IIII", 0xBE11C0DE, 44, 12, 15))
try:
    rest = s.recv(16)
except ConnectionResetError:
    rest = b""
if rest != b"":
    failures.append(f"short request answered {rest!r}")
s.close()

# The game goes on: a new debugger logs in and quits.
s = socket.create_connection(("127.0.0.1", port), timeout=10)
s.recv(len(greeting))
s.sendall(struct.pack("<IIII", 0x11111111, 0x2222, 16, 0))
if s.recv(12) != struct.pack("<III", 0xABCDEF01, 0x33, 12):
    failures.append("second login refused")
s.sendall(struct.pack("<IIII", 0xBE11C0DE, 44, 16, 20))
s.close()

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
