"""A plain Python peer for the socket tests, on 127.0.0.1 only.

usage: socket_peer.py MODE PORTFILE [PORT]
  echo   listen on a free port, serve one client: echo everything until it closes
  udp    bind a free UDP port, answer one datagram to its sender with the same bytes
  reset  listen, accept one client and reset the connection at once
  client connect to PORT, send b"ping", close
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
            if mode == "reset":
                conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            else:
                while True:
                    data = conn.recv(65536)
                    if not data:
                        break
                    conn.sendall(data)
