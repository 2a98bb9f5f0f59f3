"""A WebSocket echo server from RFC 6455 for the client tests, on 127.0.0.1 only,
standard library only.

usage: ws_echo_peer.py MODE PORTFILE
  echo  listen on a free port, upgrade one client and send every data frame back
        (unmasked, same opcode) until it closes or sends a close frame; a client
        message "bye" is answered with a text frame "hi" and a close frame (1000)
        instead, and what the client sends in the next second is recorded
The port is written to PORTFILE once the socket listens. At the end PORTFILE.out
holds "host <Host line>", "key-ok" or "key-bad <key>" for the request, then one
"opcode masked payload-hex" line per frame the client sent, and after a close
"after-close <hex>" with what the client sent back. Every wait is
bounded so a failing test cannot leave the peer behind.
"""
import base64
import hashlib
import os
import socket
import struct
import sys

GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


def read_exact(conn, count):
    data = b""
    while len(data) < count:
        piece = conn.recv(count - len(data))
        if not piece:
            raise EOFError
        data += piece
    return data


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        piece = conn.recv(4096)
        if not piece or len(data) > 65536:
            raise EOFError
        data += piece
    head = data.split(b"\r\n\r\n", 1)[0].decode("latin-1").split("\r\n")
    headers = {}
    for line in head[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    return head[0], headers


def read_frame(conn):
    first, second = read_exact(conn, 2)
    opcode = first & 0x0F
    masked = second >> 7
    length = second & 0x7F
    if length == 126:
        length = struct.unpack(">H", read_exact(conn, 2))[0]
    elif length == 127:
        length = struct.unpack(">Q", read_exact(conn, 8))[0]
    mask = read_exact(conn, 4) if masked else b"\0\0\0\0"
    payload = bytes(b ^ mask[i % 4] for i, b in enumerate(read_exact(conn, length)))
    return opcode, masked, payload


def frame(opcode, payload):
    head = bytes([0x80 | opcode])
    if len(payload) < 126:
        head += bytes([len(payload)])
    elif len(payload) < 65536:
        head += bytes([126]) + struct.pack(">H", len(payload))
    else:
        head += bytes([127]) + struct.pack(">Q", len(payload))
    return head + payload


def main():
    mode, port_file = sys.argv[1], sys.argv[2]
    if mode != "echo":
        sys.exit(f"unknown mode {mode}")
    lines = []
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as listener:
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        listener.settimeout(10)
        with open(port_file + ".tmp", "w") as f:
            f.write(str(listener.getsockname()[1]))
        os.rename(port_file + ".tmp", port_file)
        try:
            conn, _ = listener.accept()
        except socket.timeout:
            conn = None
        if conn:
            conn.settimeout(10)
            try:
                request_line, headers = read_request(conn)
                lines.append("host " + headers.get("host", ""))
                key = headers.get("sec-websocket-key", "")
                try:
                    key_ok = len(base64.b64decode(key, validate=True)) == 16
                except ValueError:
                    key_ok = False
                lines.append("key-ok" if key_ok and request_line.startswith("GET ") else "key-bad " + key)
                accept = base64.b64encode(hashlib.sha1(key.encode() + GUID).digest()).decode()
                conn.sendall(("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Accept: " + accept + "\r\n\r\n").encode())
                while True:
                    opcode, masked, payload = read_frame(conn)
                    lines.append(f"{opcode} {masked} {payload.hex()}")
                    if opcode == 8:
                        break
                    if payload == b"bye":
                        conn.sendall(frame(1, b"hi") + frame(8, struct.pack(">H", 1000)))
                        conn.settimeout(1)
                        after = b""
                        try:
                            while len(after) < 65536:
                                piece = conn.recv(4096)
                                if not piece:
                                    break
                                after += piece
                        except socket.timeout:
                            pass
                        lines.append("after-close " + after.hex())
                        break
                    if opcode in (0, 1, 2):
                        conn.sendall(frame(opcode, payload))
            except (EOFError, OSError):
                pass
            conn.close()
    with open(port_file + ".out.tmp", "w") as f:
        f.write("".join(line + "\n" for line in lines))
    os.rename(port_file + ".out.tmp", port_file + ".out")


if __name__ == "__main__":
    main()
