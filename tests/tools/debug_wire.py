"""The debug link's wire as the Python debuggers speak it: the request header, the
login words, reads to a count, and a reader of little-endian records. Checks that
fail are collected in `failures`."""
import struct

MAGIC = 0xBE11C0DE
GREETING = b"KZ:Omnira-Connect\0"
LOGIN = struct.pack("<IIII", 0x51A7E0C1, 0x9D3B62F4, 16, 0)
failures = []


def check(what, got, want):
    if got != want:
        failures.append(f"{what}: got {got!r}, want {want!r}")


def read(s, n):
    data = b""
    while len(data) < n:
        try:
            chunk = s.recv(n - len(data))
        except ConnectionResetError:  # the server's sockets close hard
            break
        if not chunk:
            break
        data += chunk
    return data


def request(command, body=b""):
    return struct.pack("<IIII", MAGIC, 44, 16 + len(body), command) + body


class Reader:
    def __init__(self, data):
        self.data, self.at = data, 0

    def take(self, fmt):
        values = struct.unpack_from("<" + fmt, self.data, self.at)
        self.at += struct.calcsize("<" + fmt)
        return values if len(values) > 1 else values[0]

    def text(self):
        n = self.take("I")
        raw = self.data[self.at:self.at + n]
        self.at += n
        check("text terminator", raw[-1:], b"\0")
        return raw[:-1].decode()
