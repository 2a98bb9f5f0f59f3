#!/usr/bin/env python3
"""Writes data/unzip_test.zip for the unzip test: a good entry, names that would
leave the destination or name a directory, an empty entry, and an entry whose
central-directory size claims more bytes than it holds."""
import struct
import sys
import zipfile
from pathlib import Path

out = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).parent / "data" / "unzip_test.zip")
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as archive:
    archive.writestr("a.txt", "hello from a\n")
    archive.writestr("../evil.txt", "escaped\n")
    archive.writestr("/abs.txt", "absolute\n")
    archive.writestr("d/", "")
    archive.writestr("sub\\back.txt", "backslash\n")
    archive.writestr("empty.txt", "")
    archive.writestr("lies.txt", "short\n")

data = bytearray(out.read_bytes())
# The central-directory record of lies.txt: its uncompressed size grows to 4096.
name = b"lies.txt"
at = data.rfind(b"PK\x01\x02")
while at >= 0:
    name_length = struct.unpack_from("<H", data, at + 28)[0]
    if bytes(data[at + 46:at + 46 + name_length]) == name:
        struct.pack_into("<I", data, at + 24, 4096)
        break
    at = data.rfind(b"PK\x01\x02", 0, at)
else:
    sys.exit("lies.txt not found")
out.write_bytes(bytes(data))
