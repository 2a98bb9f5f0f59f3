#!/usr/bin/env python3
"""HTTP requests through callbuiltins against Python's http.server and a plain
socket listener on 127.0.0.1: at most eight requests at once with the rest started
oldest first, port and query as given, https as TLS, bodies with and without a
length, a refused port, the built-ins' table of cases, sprite_add of a web
address in a game, and a redirect chain back to its first server that waited on
its way.

usage: http_test.py CALLBUILTINS GAME_FILE [stall | SECTION]
(stall: only the minute-long case of requests to servers that stop answering;
SECTION: only that one of the others, by its name in main)
"""
import base64
import http.server
import json
import os
import resource
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

TOOL = sys.argv[1]
GAME = sys.argv[2]
FAILURES = []
BIG = bytes((ord("a") + (i * 7 + i // 26) % 26) for i in range(300000))


def check(what, got, want):
    if got != want:
        FAILURES.append(f"{what}: got {got!r}, want {want!r}")


def png(width, height):
    rows = b"".join(b"\x00" + bytes([200, 30, 60, 255]) * width for _ in range(height))

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


class Peer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self):
        super().__init__(("127.0.0.1", 0), Handler)
        self.lock = threading.Lock()
        self.active = 0
        self.most = 0
        self.starts = {}
        self.ends = {}
        self.seen = []  # (method, path, headers, body)
        self.arrivals = {}  # path: when it first arrived
        self.oldest_waiting = threading.Event()
        self.eight_at_once = threading.Event()


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def reply(self, body, length=True, status=200, extra=()):
        self.send_response(status)
        for name, value in extra:
            self.send_header(name, value)
        if length is True:
            self.send_header("Content-Length", str(len(body)))
        elif length is not None:
            self.send_header("Content-Length", str(length))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.close_connection = True

    def record(self):
        size = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(size) if size else b""
        with self.server.lock:
            self.server.seen.append((self.command, self.path, dict(self.headers), body))
            self.server.arrivals.setdefault(self.path, time.monotonic())
        return body

    def do_GET(self):
        path, _, query = self.path.partition("?")
        if path == "/sleep":
            i = int(query.split("=")[1])
            with self.server.lock:
                self.server.active += 1
                self.server.most = max(self.server.most, self.server.active)
                self.server.starts[i] = time.monotonic()
                if self.server.active == 8:
                    self.server.eight_at_once.set()
            # Only the first request's worker frees its place on its own; the
            # others of the first eight hold theirs until the oldest waiting
            # request arrives, so that one place decides which waiting request
            # goes first.
            if i == 8:
                self.server.oldest_waiting.set()
            # The first request ends only once eight run at once (or after a deadline, so
            # that a pool of fewer shows as such): on a busy machine the eighth may
            # start later than a fixed sleep.
            if i == 0:
                self.server.eight_at_once.wait(10)
            time.sleep(0.3)
            if 1 <= i <= 7:
                self.server.oldest_waiting.wait(10)
            with self.server.lock:
                self.server.active -= 1
                self.server.ends[i] = time.monotonic()
            self.reply(b"slept %d" % i)
        elif path == "/big":
            self.reply(BIG, length=None)
        elif path == "/claim":
            self.reply(b"0123456789", length=1 << 32)
        elif path == "/image.png":
            self.reply(png(5, 3), extra=[("Content-Type", "image/png")])
        elif path == "/empty":
            self.reply(b"")
        else:
            self.record()
            self.reply(b"echo " + self.path.encode())

    def do_POST(self):
        self.record()
        self.reply(b"posted")

    def do_PUT(self):
        self.record()
        self.reply(b"put")


def start_peer():
    peer = Peer()
    threading.Thread(target=peer.serve_forever, daemon=True).start()
    return peer


def hello_listener():
    """A plain socket that keeps the first byte each connection sends."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    first = []

    def serve():
        while True:
            try:
                conn, _ = listener.accept()
            except OSError:
                return
            conn.settimeout(5)
            try:
                first.append(conn.recv(1))
            except OSError:
                first.append(b"")
            conn.close()

    threading.Thread(target=serve, daemon=True).start()
    return listener, first


def closed_port():
    """A socket bound and never listening: connects to its port are refused, and
    while it stays open no other program can take the port."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    return s


def run(calls, save, game=None, peak=None):
    """Runs the calls in the tool; with peak (a list), appends the run's largest
    resident size in MiB."""
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
        json.dump(calls, f)
        path = f.name
    env = {k: v for k, v in os.environ.items() if not k.lower().endswith("_proxy")}
    args = [TOOL, "-save", save + "/"] + (["-game", GAME, "-noaudio"] if game else []) + [path]
    with tempfile.TemporaryFile("w+") as stdout, tempfile.TemporaryFile("w+") as stderr:
        try:
            child = subprocess.Popen(args, stdout=stdout, stderr=stderr, text=True, env=env)
            deadline = time.monotonic() + 180
            while True:
                pid, status, usage = os.wait4(child.pid, os.WNOHANG)
                if pid:
                    break
                if time.monotonic() > deadline:
                    child.kill()
                    pid, status, usage = os.wait4(child.pid, 0)
                    break
                time.sleep(0.05)
            child.returncode = os.waitstatus_to_exitcode(status)
        finally:
            os.unlink(path)
        stdout.seek(0)
        stderr.seek(0)
        out_text, err_text = stdout.read(), stderr.read()
    if peak is not None:
        peak.append(usage.ru_maxrss // 1024)
    lines = [json.loads(line) for line in out_text.splitlines() if line.startswith("{")]
    results = {line["call"]: line for line in lines if "call" in line}
    events = [line for line in lines if "event" in line]
    if len(results) != len(calls) or child.returncode != 0:
        FAILURES.append(f"a run ended with {child.returncode} or did not answer every call:\n" + out_text[-4000:] +
                        err_text[-4000:])
    return results, events, err_text


def value(results, k):
    return results.get(k, {}).get("value")


def by_id(events):
    return {e["async_load"]["id"]: e for e in events if e["event"] == [7, 62]}


def pool(root):
    peer = start_peer()
    base = f"http://127.0.0.1:{peer.server_address[1]}"
    calls = [["http_get", f"{base}/sleep?i={i}"] for i in range(10)] + [["@frames", 300]]
    results, events, _ = run(calls, root)
    ids = [value(results, k) for k in range(10)]
    check("ten ids in a row", ids, list(range(ids[0], ids[0] + 10)) if ids[0] is not None else None)
    got = by_id(events)
    for i, rid in enumerate(ids):
        e = got.get(rid, {}).get("async_load", {})
        check(f"sleep {i} event", (e.get("result"), e.get("http_status"), e.get("status")), (f"slept {i}", 200, 0))
    check("most requests at once", peer.most, 8)
    first_end = min(peer.ends.get(i, 1e9) for i in range(8))
    check("the first eight start before any ends", all(peer.starts.get(i, 1e9) < first_end for i in range(8)), True)
    check("the last two wait for a free worker",
          all(peer.starts.get(i, 0) >= first_end for i in (8, 9)), True)
    check("the waiting requests start oldest first", peer.starts.get(8, 1e9) < peer.starts.get(9, 0), True)
    peer.shutdown()


def builtins(root):
    peer = start_peer()
    port = peer.server_address[1]
    base = f"http://127.0.0.1:{port}"
    listener, first = hello_listener()
    closed = closed_port()
    refused = closed.getsockname()[1]
    calls = [
        ["http_get", "HTTP://x"],                                 # 0
        ["http_get", "ftp://x"],                                  # 1
        ["http_get", ""],                                         # 2
        ["http_get", f"{base}/q/a?x=1&y=two%20words"],            # 3
        ["http_get", f"{base}/q/b"],                              # 4
        ["ds_map_create"],                                        # 5
        ["ds_map_add", {"$": 5}, "Content-Length", 3],            # 6
        ["ds_map_add", {"$": 5}, "X-Test", "yes"],                # 7
        ["buffer_create", 16, 1, 1],                              # 8
        ["buffer_write", {"$": 8}, 13, "0123456789"],             # 9
        ["http_request", f"{base}/put", "PUT", {"$": 5}, {"$": 8}],  # 10
        ["http_post_string", f"{base}/post", "a=1&b=2"],          # 11
        ["http_get_file", f"{base}/file?n=1", "dl/sub/got.txt"],  # 12
        ["buffer_create", 1, 1, 1],                               # 13
        ["http_request", f"{base}/into", "GET", -1, {"$": 13}],   # 14
        ["http_request", f"{base}/bad", "GET\r\nX: y", -1, "body"],  # 15
        ["http_get", f"http://127.0.0.1:{refused}/"],             # 16
        ["http_get", f"https://127.0.0.1:{listener.getsockname()[1]}/"],  # 17
        ["http_get", f"{base}/big"],                              # 18
        ["http_get", f"{base}/claim"],                            # 19
        ["http_get", f"{base}/empty"],                            # 20
        ["http_get_request_crossorigin"],                         # 21
        ["http_set_request_crossorigin", "use-credentials"],      # 22
        ["http_get_request_crossorigin"],                         # 23
        ["@frames", 300],                                         # 24
        ["buffer_tell", {"$": 13}],                               # 25
        ["buffer_base64_encode", {"$": 13}, 0, len(b"echo /into")],  # 26
        ["http_request", f"{base}/puts", "PUT", {"$": 5}, "abcdef"],  # 27
        ["@frames", 60],                                          # 28
    ]
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    results, events, console = run(calls, root)
    closed.close()
    after = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    for k in (0, 1, 2):
        check(f"call {k} refused", value(results, k), -1)
    got = by_id(events)
    check("one event per started request", len(events), 13)
    check("consecutive ids", value(results, 4), value(results, 3) + 1)
    for k in (3, 4):
        check(f"event id of call {k}", got.get(value(results, k), {}).get("async_load", {}).get("id"), value(results, k))
    seen = {path: (method, headers, body) for method, path, headers, body in peer.seen}
    check("port and query as given", "/q/a?x=1&y=two%20words" in seen, True)
    check("host header names the port", seen.get("/q/a?x=1&y=two%20words", (0, {}))[1].get("Host"),
          f"127.0.0.1:{port}")
    check("user agent", seen.get("/q/b", (0, {}))[1].get("User-Agent"), "Kelzar HTTP")
    check("no encoding asked for", "Accept-Encoding" in seen.get("/q/b", (0, {}))[1], False)
    method, headers, body = seen.get("/put", (None, {}, None))
    check("PUT method", method, "PUT")
    check("PUT Content-Length", headers.get("Content-Length"), "3")
    check("PUT extra header", headers.get("X-Test"), "yes")
    check("PUT body", body, b"012")
    method, headers, body = seen.get("/puts", (None, {}, None))
    check("a text body and its Content-Length line agree", (method, headers.get("Content-Length"), body),
          ("PUT", "3", b"abc"))
    method, headers, body = seen.get("/post", (None, {}, None))
    check("POST form type", (method, headers.get("Content-Type"), body),
          ("POST", "application/x-www-form-urlencoded", b"a=1&b=2"))
    check("a method with a line break sends nothing", "/bad" in seen, False)
    e = got.get(value(results, 15), {}).get("async_load", {})
    check("refused method's event", (e.get("status"), e.get("http_status"), e.get("result")), (-1, 0, ""))

    e = got.get(value(results, 12), {}).get("async_load", {})
    saved = os.path.join(root, "dl", "sub", "got.txt")
    check("http_get_file event", (e.get("status"), e.get("http_status"), e.get("result")), (0, 200, saved))
    check("http_get_file wrote the body", open(saved, "rb").read() if os.path.exists(saved) else None,
          b"echo /file?n=1")

    e = got.get(value(results, 14), {}).get("async_load", {})
    check("into a buffer", (e.get("status"), e.get("sizeDownloaded"), e.get("http_status")), (0, 10, 200))
    check("the buffer holds the response", (value(results, 25), value(results, 26)),
          (10, base64.b64encode(b"echo /into").decode()))

    e = got.get(value(results, 16), {}).get("async_load", {})
    check("refused port", (e.get("status"), e.get("http_status"), e.get("result")), (-1, 0, ""))
    check("refused port's error line", f"HttpError:InternetConnect: " in console, True)
    check("https reaches a plain listener as TLS", first[:1], [b"\x16"])
    e = got.get(value(results, 17), {}).get("async_load", {})
    check("failed handshake", (e.get("status"), e.get("http_status")), (-1, 0))

    e = got.get(value(results, 18), {}).get("async_load", {})
    check("300,000 bytes without a length", (e.get("status"), len(e.get("result", ""))), (0, len(BIG)))
    check("300,000 bytes whole", e.get("result", "").encode() == BIG, True)
    e = got.get(value(results, 19), {}).get("async_load", {})
    check("a 4 GB claim with 10 bytes is past the body limit", (e.get("status"), e.get("http_status"),
          e.get("result")), (-1, 200, ""))
    check("no memory jump for the claim (KiB)", max(before, after) < 1 << 20, True)
    e = got.get(value(results, 20), {}).get("async_load", {})
    check("an empty 200 body", (e.get("status"), e.get("http_status"), e.get("result")), (-1, 200, ""))
    check("cross-origin", (value(results, 21), value(results, 23)), ("", ""))
    check("no response headers on the console", "X-" in console or "Set-Cookie" in console, False)
    peer.shutdown()
    listener.close()


def sprite_download(root):
    peer = start_peer()
    url = f"http://127.0.0.1:{peer.server_address[1]}/image.png"
    calls = [["sprite_add", url, 1, 0, 0, 0, 0], ["@frames", 180], ["sprite_get_width", {"$": 0}],
             ["sprite_get_height", {"$": 0}]]
    results, events, console = run(calls, root, game=True)
    loaded = [e["async_load"] for e in events if e["event"] == [7, 60]]
    check("image-loaded event", loaded, [{"filename": url, "id": value(results, 0), "http_status": 200,
                                          "status": 0}] if value(results, 0) is not None else None)
    check("the downloaded image's size", (value(results, 2), value(results, 3)), (5, 3))
    peer.shutdown()


def shutdown_in_flight(root):
    """A request whose server never answers is stopped when the tool shuts down."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    held = []
    threading.Thread(target=lambda: held.append(listener.accept()), daemon=True).start()
    started = time.monotonic()
    results, events, _ = run([["http_get", f"http://127.0.0.1:{listener.getsockname()[1]}/"], ["@frames", 10]], root)
    check("no event for a request still in flight", events, [])
    check("the run ends without waiting for the server", time.monotonic() - started < 60, True)
    check("the request reached the server", len(held), 1)
    listener.close()


class Bounce(http.server.ThreadingHTTPServer):
    """One end of a redirect chain: /login and /bounce answer its status (302 or
    307) to the other end's next step, /back answers 200, /held is kept until release is set; every
    request is recorded with its headers and arrival time."""
    daemon_threads = True

    def __init__(self, host):
        super().__init__((host, 0), BounceHandler)
        self.host = host
        self.other = None
        self.status = 302  # of /login and /bounce
        self.lock = threading.Lock()
        self.seen = []  # (path, headers, when)
        self.connections = 0
        self.ninth = threading.Event()  # a connection past the eight held ones
        self.release = threading.Event()

    def verify_request(self, request, client_address):
        with self.lock:
            self.connections += 1
            if self.connections == 9:
                self.ninth.set()
        return True

    def base(self):
        return f"http://{self.host}:{self.server_address[1]}"


class BounceHandler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        server = self.server
        size = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(size) if size else b""
        with server.lock:
            server.seen.append((self.path, dict(self.headers, method=self.command, body=body), time.monotonic()))
        status, extra = 200, []
        if self.path == "/held":
            server.release.wait(60)
        elif self.path == "/login":
            status, extra = server.status, [("Location", server.other.base() + "/bounce")]
        elif self.path == "/bounce":
            status, extra = server.status, [("Location", server.other.base() + "/back")]
        self.send_response(status)
        for name, value in extra:
            self.send_header(name, value)
        self.send_header("Content-Length", "2")
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(b"ok")

    do_POST = do_GET


def redirect_back(root):
    """A -> B -> A with credentials, a cookie, a host line and a line of the game's
    own, B on another address and port, by 302 (a GET) and by 307 (a POST and
    its body, kept). With B full (8 requests held there, the 9th waiting) the
    request waits at B and goes on from there once a place is free: B gets none
    of A's lines either way, and A's last step gets them all again, with the
    method and body, as the chain that found room sends them."""
    for status, method, body in ((302, "GET", ""), (307, "POST", "x=1")):
        redirect_back_by(root, status, method, body)
    # A keeps the POST and its body on the way to B; B's 303 sends a GET without
    # it back to A, waited or not.
    redirect_back_by(root, (307, 303), "POST", "x=1", ("GET", ""))


def redirect_back_by(root, status, method, body, back_as=None):
    a_status, b_status = status if isinstance(status, tuple) else (status, status)
    back_method, back_body = back_as or (method, body)
    seen = {}
    for full in (False, True):
        a, b = Bounce("127.0.0.1"), Bounce("127.0.0.2")
        a.other, b.other = b, a
        a.status, b.status = a_status, b_status
        for server in (a, b):
            threading.Thread(target=server.serve_forever, daemon=True).start()
        released = []
        if full:
            def release_when_waiting():
                # The request's connection to B, past the eight held there: it
                # finds B full and goes back to waiting, and then B's places are
                # let go.
                b.ninth.wait(60)
                time.sleep(0.3)
                released.append(time.monotonic())
                b.release.set()
            threading.Thread(target=release_when_waiting, daemon=True).start()
        else:
            b.release.set()
        calls = [["http_get", b.base() + "/held"] for _ in range(8 if full else 0)]
        k = len(calls)
        calls += [
            ["ds_map_create"],                                               # k
            ["ds_map_add", {"$": k}, "Authorization", "Basic Ym9iOnNlY3JldA=="],
            ["ds_map_add", {"$": k}, "Cookie", "session=42"],
            ["ds_map_add", {"$": k}, "Host", "game.example"],
            ["ds_map_add", {"$": k}, "X-Game", "7"],
            ["http_request", a.base() + "/login", method, {"$": k}, body],  # k + 5
            ["@frames", 300],
        ]
        results, events, console = run(calls, root)
        e = by_id(events).get(value(results, k + 5), {}).get("async_load", {})
        what = f"{status} {method}, " + ("B full" if full else "room at B")
        check(f"{what}: the chain's answer", (e.get("status"), e.get("http_status"), e.get("result")), (0, 200, "ok"))
        with a.lock, b.lock:
            a_paths = [path for path, _, _ in a.seen]
            bounce = [(headers, when) for path, headers, when in b.seen if path == "/bounce"]
            back = [headers for path, headers, _ in a.seen if path == "/back"]
        check(f"{what}: A asked for /login once, then /back", a_paths, ["/login", "/back"])
        check(f"{what}: one request at B's /bounce", len(bounce), 1)
        check(f"{what}: one request at A's /back", len(back), 1)
        if full and released and bounce:
            check("the request waited at B for a free place", bounce[0][1] >= released[0], True)
        lines = ("Authorization", "Cookie", "Host", "X-Game", "method", "body")
        at_b = {name: bounce[0][0].get(name) for name in lines} if bounce else {}
        at_a = {name: back[0].get(name) for name in lines} if back else {}
        check(f"{what}: B gets none of A's lines", at_b,
              {"Authorization": None, "Cookie": None, "Host": b.base()[len("http://"):], "X-Game": "7",
               "method": method, "body": body.encode()})
        check(f"{what}: A's last step gets them again", at_a,
              {"Authorization": "Basic Ym9iOnNlY3JldA==", "Cookie": "session=42", "Host": "game.example",
               "X-Game": "7", "method": back_method, "body": back_body.encode()})
        seen[full] = (dict(at_b, Host="B's own"), at_a)
        b.release.set()
        a.shutdown()
        b.shutdown()
    check(f"{status} {method}: waiting at B changes nothing A or B get", seen.get(True), seen.get(False))


MIB = 1 << 20
HUGE = 600 * MIB


def raw_server(answer):
    """A socket server on 127.0.0.1 that reads each request's head and hands the
    connection and the request line to answer(conn, line) on a thread of its own."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)

    def one(conn):
        with conn:
            conn.settimeout(120)
            head = b""
            try:
                while b"\r\n\r\n" not in head:
                    chunk = conn.recv(4096)
                    if not chunk:
                        return
                    head += chunk
                answer(conn, head.split(b"\r\n")[0].decode())
            except OSError:
                pass  # the client went away: what it was sent no longer matters

    def serve():
        while True:
            try:
                conn, _ = listener.accept()
            except OSError:
                return
            threading.Thread(target=one, args=(conn,), daemon=True).start()

    threading.Thread(target=serve, daemon=True).start()
    return listener, f"http://127.0.0.1:{listener.getsockname()[1]}"


def send_huge(conn, with_length):
    head = "HTTP/1.1 200 OK\r\nConnection: close\r\n"
    if with_length:
        head += f"Content-Length: {HUGE}\r\n"
    conn.sendall((head + "\r\n").encode())
    block = bytes(range(256)) * (MIB // 256)
    for _ in range(HUGE // MIB):
        conn.sendall(block)


def overflowing_length(root):
    """Content-Length at and past the largest signed 64-bit number: the claim is
    refused as past the body limit, and nothing overflows on the way."""
    def answer(conn, line):
        length = "99999999999999999999" if "/over" in line else "9223372036854775807"
        conn.sendall(f"HTTP/1.1 200 OK\r\nContent-Length: {length}\r\nConnection: close\r\n\r\nabc".encode())

    listener, base = raw_server(answer)
    calls = [["http_get", f"{base}/max"], ["http_get", f"{base}/over"],
             ["http_get_file", f"{base}/max", "dl/max.bin"], ["@frames", 120]]
    results, events, _ = run(calls, root)
    got = by_id(events)
    for k, what in ((0, "the largest length"), (1, "a length past it"), (2, "the largest length to a file")):
        e = got.get(value(results, k), {}).get("async_load", {})
        check(f"{what}: a failure event", (e.get("status"), e.get("http_status")), (-1, 200))
    check("no file for a cut download", os.path.exists(os.path.join(root, "dl", "max.bin")), False)
    listener.close()


def huge_body(root):
    """600 MiB: past the 256 MiB limit a body read into memory is a failure, and a
    download to a file is written as it comes without being held."""
    def answer(conn, line):
        send_huge(conn, "/length" in line)

    listener, base = raw_server(answer)
    memory = []
    results, events, console = run([["http_get", f"{base}/plain"], ["http_post_string", f"{base}/plain", "x=1"],
                                    ["@frames", 900]], root, peak=memory)
    got = by_id(events)
    for k, what in ((0, "http_get"), (1, "http_post_string")):
        e = got.get(value(results, k), {}).get("async_load", {})
        check(f"{what} of 600 MiB: a failure event", (e.get("status"), e.get("http_status"), e.get("result")),
              (-1, 200, ""))
    check("the limit is named", console.count("The body is larger than 256 MiB"), 2)
    # Two bodies up to the limit at once, with the copies a growing buffer makes.
    check("memory while refusing (MiB, generous)", memory[0] < 1500, True)

    file_memory = []
    saved = os.path.join(root, "dl", "huge.bin")
    results, events, _ = run([["http_get_file", f"{base}/length", "dl/huge.bin"], ["@frames", 1800]], root,
                             peak=file_memory)
    e = by_id(events).get(value(results, 0), {}).get("async_load", {})
    check("http_get_file of 600 MiB", (e.get("status"), e.get("http_status"), e.get("result")), (0, 200, saved))
    check("the file holds the whole body", os.path.getsize(saved) if os.path.exists(saved) else None, HUGE)
    if os.path.exists(saved):
        with open(saved, "rb") as f:
            f.seek(HUGE - 256)
            check("the file's last bytes", f.read(), bytes(range(256)))
        os.unlink(saved)
    check("memory while downloading 600 MiB to a file (MiB, generous)", file_memory[0] < 400, True)
    print(f"peak resident MiB: refusing two 600 MiB bodies {memory[0]}, 600 MiB to a file {file_memory[0]}")
    listener.close()


def stalled_requests(root):
    """Four requests to a server that sends its headers and then nothing, four to
    one that never answers: each ends a minute later with a failure event, while a
    ninth request, to a third server, is carried out at once beside them (the
    stalled servers hold only workers of their own)."""
    def headers_only(conn, line):
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n")
        time.sleep(100)

    def silent(conn, line):
        time.sleep(100)

    talker, talking = raw_server(headers_only)
    quiet, quieting = raw_server(silent)
    peer = start_peer()
    normal = f"http://127.0.0.1:{peer.server_address[1]}/after"
    calls = ([["http_get", f"{talking}/{i}"] for i in range(4)] + [["http_get", f"{quieting}/{i}"] for i in range(4)] +
             [["http_get", normal], ["@frames", 60 * 75]])
    started = time.monotonic()
    results, events, console = run(calls, root)
    got = by_id(events)
    for k in range(8):
        e = got.get(value(results, k), {}).get("async_load", {})
        check(f"stalled request {k}: a failure event", (e.get("status"), e.get("result")), (-1, ""))
    e = got.get(value(results, 8), {}).get("async_load", {})
    check("the ninth request is carried out", (e.get("status"), e.get("result")), (0, "echo /after"))
    arrived = [path for method, path, headers, body in peer.seen if path == "/after"]
    check("the ninth reached its server", len(arrived), 1)
    waited = peer.arrivals.get("/after", started) - started
    check("the ninth did not wait for a stalled worker to give up (s)", waited < 50, True)
    check("the stalls are reported", console.count("HttpError:"), 8)
    for s in (talker, quiet):
        s.close()
    peer.shutdown()


def main():
    if len(sys.argv) > 3 and sys.argv[3] == "stall":
        with tempfile.TemporaryDirectory() as root:
            stalled_requests(root)
        for failure in FAILURES:
            print("FAIL:", failure)
        return 1 if FAILURES else 0
    with tempfile.TemporaryDirectory() as root:
        sections = [("pool", pool), ("builtins", builtins), ("sprite", sprite_download),
                    ("shutdown", shutdown_in_flight), ("overflow", overflowing_length), ("huge", huge_body),
                    ("redirect_back", redirect_back)]
        only = sys.argv[3] if len(sys.argv) > 3 else None
        for name, test in sections:
            if only and name != only:
                continue
            folder = os.path.join(root, name)
            os.makedirs(folder)
            test(folder)
    for failure in FAILURES:
        print("FAIL:", failure)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
