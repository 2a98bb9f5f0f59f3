"""A plain Python peer for the socket tests, on 127.0.0.1 only.

usage: socket_peer.py MODE PORTFILE [PORT]
  echo   listen on a free port, serve one client: echo everything until it closes
  udp    bind a free UDP port, answer one datagram to its sender with the same bytes
  reset  listen, accept one client and reset the connection at once
  client connect to PORT, send b"ping", close
  frames listen, read one client to its end and write the WebSocket frames it
         sent (RFC 6455), one "opcode masked payload-hex" line each, to PORTFILE.out
The listening port is written to PORTFILE once the socket is ready. Every wait
is bounded so a failing test cannot leave the peer behind.
"""
import os
import socket
import struct
import sys

mode, port_file = sys.argv[1], sys.argv[2]


def publish(port):
    tmp = port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(port))
    os.rename(tmp, port_file)


def read_all(conn):
    data = b""
    while True:
        chunk = conn.recv(65536)
        if not chunk:
            return data
        data += chunk


def write_frames(conn):
    data = read_all(conn)
    lines = []
    at = 0
    while at < len(data):
        opcode = data[at] & 0x0F
        masked = data[at + 1] >> 7
        length = data[at + 1] & 0x7F
        at += 2
        if length == 126:
            length = struct.unpack(">H", data[at:at + 2])[0]
            at += 2
        elif length == 127:
            length = struct.unpack(">Q", data[at:at + 8])[0]
            at += 8
        key = data[at:at + 4] if masked else b"\0\0\0\0"
        at += 4 if masked else 0
        payload = bytes(b ^ key[i % 4] for i, b in enumerate(data[at:at + length]))
        at += length
        lines.append("%d %d %s" % (opcode, masked, payload.hex()))
    with open(port_file + ".out.tmp", "w") as f:
        f.write("\n".join(lines) + "\n")
    os.rename(port_file + ".out.tmp", port_file + ".out")


if mode == "client":
    with socket.create_connection(("127.0.0.1", int(sys.argv[3])), timeout=10) as s:
        s.sendall(b"ping")
        s.settimeout(10)
        try:
            while s.recv(4096):
                pass
        except OSError:
            pass
    publish(0)
elif mode == "udp":
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        s.settimeout(20)
        publish(s.getsockname()[1])
        data, sender = s.recvfrom(65536)
        s.sendto(data, sender)
else:
    with socket.socket() as server:
        server.bind(("127.0.0.1", 0))
        server.listen(1)
        server.settimeout(20)
        publish(server.getsockname()[1])
        conn, _ = server.accept()
        with conn:
            conn.settimeout(20)
            if mode == "frames":
                write_frames(conn)
            elif mode == "reset":
                conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            else:
                while True:
                    data = conn.recv(65536)
                    if not data:
                        break
                    conn.sendall(data)
