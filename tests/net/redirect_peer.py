#!/usr/bin/env python3
"""A local HTTP peer for the transport's tests: writes its port to the file named
by its argument, then serves until its standard input closes. /start answers 302 to /final with a header of its own;
/final answers 200 with the request's Authorization header as its body; /ftp
answers 302 to an ftp address; /stall sends its headers and five bytes of the
ten it promises, then nothing for 30 s."""
import http.server
import os
import sys
import threading
import time


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, status, headers, body):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if self.path == "/start":
            self.answer(302, [("Location", "/final"), ("X-First", "1")], b"moved")
        elif self.path == "/stall":
            self.send_response(200)
            self.send_header("Content-Length", "10")
            self.end_headers()
            self.wfile.write(b"01234")
            self.wfile.flush()
            time.sleep(30)
        elif self.path == "/ftp":
            self.answer(302, [("Location", "ftp://127.0.0.1/x")], b"")
        else:
            self.answer(200, [("X-Final", "2")], (self.headers.get("Authorization") or "none").encode())


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
threading.Thread(target=server.serve_forever, daemon=True).start()
with open(sys.argv[1] + ".part", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(sys.argv[1] + ".part", sys.argv[1])
sys.stdin.read()
