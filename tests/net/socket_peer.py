"""A plain Python peer for the socket tests, on 127.0.0.1 only.

usage: socket_peer.py MODE PORTFILE [PORT]
  echo   listen on a free port, serve one client: echo everything until it closes
  udp    bind a free UDP port, answer one datagram to its sender with the same bytes
  reset  listen, accept one client and reset the connection 0.3 s later
  client connect to PORT, send b"ping", close
  login  connect to PORT as an engine client (ANSWER: "ok", "split", "split12" (cut
         after the size word) or "wrong"),
         then send a framed b"hello" and close; what it read goes to PORTFILE.out.
         "huge" and "debugger12" send a header the server must refuse after the
         login and record whether the server closed; "bye" logs two clients in and
         records what a third one reads; "ws-login-split12" upgrades and logs in with
         the answer in two WebSocket messages
  frames listen, read one client to its end and write the WebSocket frames it
         sent (RFC 6455), one "opcode masked payload-hex" line each, to PORTFILE.out
  steps  connect to PORT and play the steps that follow, in order: "w" and hex
         bytes writes them, "t" and text writes the text, "s" and milliseconds
         sleeps, "r" and a count reads that many bytes, "e" reads to the end of
         the stream, "R" resets the connection (and ends the steps); what was read
         goes to PORTFILE.out, one hex line per read
  serve  listen on a free port, accept one client and play the steps that follow
         on it as "steps" does
  datagrams  send each hex argument ("-": no bytes) as one datagram to PORT from
         one socket, then write that socket's port to PORTFILE.out
  udplisten  bind a free UDP port on 127.0.0.1, write one datagram's hex to
         PORTFILE.out
  crowd  start COUNT connects to PORT at once (non-blocking, none waiting for
         another), then wait up to 20 s for each to read the 18-byte greeting;
         writes "greeted N" to PORTFILE.out
The listening port is written to PORTFILE once the socket is ready; the modes
that connect create PORTFILE.ready after their first connect. Every wait
is bounded so a failing test cannot leave the peer behind.
"""
import os
import socket
import struct
import sys
import time

mode, port_file = sys.argv[1], sys.argv[2]


def publish(port):
    tmp = port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(port))
    os.rename(tmp, port_file)


def mark_ready():
    """PORTFILE.ready tells the test that the peer has made its first connect
    (or tried to): start-up under load can take seconds, and the test's bounded
    waits for the exchange start from here."""
    if not os.path.exists(port_file + ".ready"):
        with open(port_file + ".ready", "w"):
            pass


def connect(port):
    try:
        return socket.create_connection(("127.0.0.1", port), timeout=10)
    finally:
        mark_ready()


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


def read_exactly(conn, count):
    data = b""
    while len(data) < count:
        chunk = conn.recv(count - len(data))
        if not chunk:
            break
        data += chunk
    return data


def logged_in(port):
    s = connect(port)
    read_exactly(s, 18)
    s.sendall(struct.pack("<IIII", 0x51A7E0C1, 0x9D3B62F4, 16, 0))
    read_exactly(s, 12)
    return s


def refused_header(port, header):
    with logged_in(port) as s:
        s.sendall(header)
        try:
            rest = read_all(s)
            return "closed " + rest.hex()
        except socket.timeout:
            return "still open"


def client_frame(opcode, payload, fin=True):
    key = os.urandom(4)
    head = bytes([(0x80 if fin else 0) | opcode])
    if len(payload) <= 125:
        head += bytes([0x80 | len(payload)])
    elif len(payload) < 65536:
        head += bytes([0x80 | 126]) + struct.pack(">H", len(payload))
    else:
        head += bytes([0x80 | 127]) + struct.pack(">Q", len(payload))
    return head + key + bytes(b ^ key[i % 4] for i, b in enumerate(payload))


def websocket_data(s, out):
    """After the upgrade: a 70,000-byte message, a fragmented one, then a ping
    with a frame behind it in the same write; records the pong."""
    s.sendall(client_frame(2, bytes(i % 251 for i in range(70000))))
    time.sleep(0.1)
    s.sendall(client_frame(2, b"frag", fin=False) + client_frame(0, b"ments"))
    time.sleep(0.1)
    s.sendall(client_frame(9, b"hi") + client_frame(2, b"next"))
    out.append(read_exactly(s, 4).hex())
    time.sleep(0.1)


def websocket_login(s, out):
    """After the upgrade: the greeting frame, then the answer as two messages cut
    after its size word; records the greeting and the reply frames."""
    out.append(read_exactly(s, 20).hex())
    answer = struct.pack("<IIII", 0x51A7E0C1, 0x9D3B62F4, 16, 0)
    s.sendall(client_frame(2, answer[:12]))
    time.sleep(0.05)
    s.sendall(client_frame(2, answer[12:]))
    out.append(read_exactly(s, 14).hex())
    time.sleep(0.1)
    s.sendall(client_frame(2, struct.pack("<III", 0xDEADC0DE, 12, 5) + b"hello"))
    time.sleep(0.1)


def upgrade(port, kind, out=None):
    key = "dGhlIHNhbXBsZSBub25jZQ=="
    request = ("GET / HTTP/1.1\r\nHost: x\r\nUpgrade: %s\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n"
               % ("WebSocket" if kind == "ws-capital" else "websocket", key)).encode()
    with connect(port) as s:
        if kind == "ws-split":
            s.sendall(request[:20])
            time.sleep(0.05)
            s.sendall(request[20:])
        else:
            s.sendall(request)
        answer = b""
        while b"\r\n\r\n" not in answer:
            # The greeting frame follows the upgrade answer: leave it unread.
            chunk = s.recv(1)
            if not chunk:
                break
            answer += chunk
        text = answer.decode("latin-1").replace("\r\n", "|")
        if kind == "ws-data":
            out.append(text)
            websocket_data(s, out)
        if kind == "ws-login-split12":
            out.append(text)
            websocket_login(s, out)
        return text


def login(port, answer_kind):
    out = []
    if answer_kind in ("ws-data", "ws-login-split12"):
        upgrade(port, answer_kind, out)
    elif answer_kind.startswith("ws-"):
        out.append(upgrade(port, answer_kind))
    elif answer_kind == "huge":
        out.append(refused_header(port, struct.pack("<III", 0xDEADC0DE, 12, 0xFFFFFFFF) + b"x" * 100))
    elif answer_kind == "debugger12":
        out.append(refused_header(port, struct.pack("<III", 0xBE11C0DE, 44, 12) + b"y" * 40))
    elif answer_kind == "bye":
        first, second = logged_in(port), logged_in(port)
        with connect(port) as third:
            out.append(read_all(third).hex())
        first.close()
        second.close()
    if out:
        with open(port_file + ".out.tmp", "w") as f:
            f.write("\n".join(out) + "\n")
        os.rename(port_file + ".out.tmp", port_file + ".out")
        return
    with connect(port) as s:
        out.append(read_exactly(s, 18).hex())
        answer = struct.pack("<IIII", 0x51A7E0C1, 0x9D3B62F4, 16, 0)
        if answer_kind == "wrong":
            answer = struct.pack("<IIII", 0x51A7E0C1, 0x12345678, 16, 0)
        if answer_kind in ("split", "split12"):
            cut = 8 if answer_kind == "split" else 12
            s.sendall(answer[:cut])
            time.sleep(0.05)
            s.sendall(answer[cut:])
        else:
            s.sendall(answer)
        if answer_kind == "wrong":
            out.append(read_all(s).hex())
        else:
            out.append(read_exactly(s, 12).hex())
            time.sleep(0.1)
            s.sendall(struct.pack("<III", 0xDEADC0DE, 12, 5) + b"hello")
            time.sleep(0.1)
    with open(port_file + ".out.tmp", "w") as f:
        f.write("\n".join(out) + "\n")
    os.rename(port_file + ".out.tmp", port_file + ".out")


def steps(port, actions):
    play(connect(port), actions)


def serve(actions):
    with socket.socket() as server:
        server.bind(("127.0.0.1", 0))
        server.listen(1)
        server.settimeout(20)
        publish(server.getsockname()[1])
        conn, _ = server.accept()
        conn.settimeout(10)
        play(conn, actions)


def play(s, actions):
    out = []
    try:
        for action in actions:
            kind, value = action[0], action[1:]
            if kind == "w":
                s.sendall(bytes.fromhex(value))
            elif kind == "t":
                s.sendall(value.encode())
            elif kind == "s":
                time.sleep(int(value) / 1000)
            elif kind == "r":
                out.append(read_exactly(s, int(value)).hex())
            elif kind == "e":
                try:
                    out.append(read_all(s).hex())
                except OSError as error:
                    out.append("error " + type(error).__name__)
            elif kind == "R":
                s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                break
    finally:
        s.close()
    with open(port_file + ".out.tmp", "w") as f:
        f.write("\n".join(out) + "\n")
    os.rename(port_file + ".out.tmp", port_file + ".out")


def datagrams(port, payloads):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        mark_ready()
        for payload in payloads:
            s.sendto(b"" if payload == "-" else bytes.fromhex(payload), ("127.0.0.1", port))
            time.sleep(0.02)
        with open(port_file + ".out.tmp", "w") as f:
            f.write("%d\n" % s.getsockname()[1])
        os.rename(port_file + ".out.tmp", port_file + ".out")


def udp_listen():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        s.settimeout(10)
        publish(s.getsockname()[1])
        try:
            data = s.recvfrom(65536)[0].hex()
        except socket.timeout:
            data = "nothing"
        with open(port_file + ".out.tmp", "w") as f:
            f.write(data + "\n")
        os.rename(port_file + ".out.tmp", port_file + ".out")


def crowd(port, count):
    import selectors
    sockets = []
    for _ in range(count):
        s = socket.socket()
        s.setblocking(False)
        s.connect_ex(("127.0.0.1", port))
        sockets.append(s)
    mark_ready()
    selector = selectors.DefaultSelector()
    got = {}
    for s in sockets:
        selector.register(s, selectors.EVENT_READ)
        got[s] = b""
    greeted = 0
    deadline = time.monotonic() + 20
    while greeted < count and time.monotonic() < deadline:
        for key, _ in selector.select(0.1):
            s = key.fileobj
            try:
                data = s.recv(64)
            except OSError:
                data = b""
            got[s] += data
            if not data or len(got[s]) >= 18:
                selector.unregister(s)
                greeted += got[s][:18] == b"KZ:Omnira-Connect\0"
    with open(port_file + ".out.tmp", "w") as f:
        f.write("greeted %d\n" % greeted)
    os.rename(port_file + ".out.tmp", port_file + ".out")
    for s in sockets:
        s.close()


if mode == "udplisten":
    udp_listen()
elif mode == "crowd":
    crowd(int(sys.argv[3]), int(sys.argv[4]))
elif mode == "steps":
    steps(int(sys.argv[3]), sys.argv[4:])
elif mode == "serve":
    serve(sys.argv[3:])
elif mode == "datagrams":
    datagrams(int(sys.argv[3]), sys.argv[4:])
elif mode == "login":
    login(int(sys.argv[3]), sys.argv[4])
elif mode == "client":
    with connect(int(sys.argv[3])) as s:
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
                # Late enough that the client's connect has seen success.
                time.sleep(0.3)
                conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            else:
                while True:
                    data = conn.recv(65536)
                    if not data:
                        break
                    conn.sendall(data)
