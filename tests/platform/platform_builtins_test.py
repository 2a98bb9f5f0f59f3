#!/usr/bin/env python3
"""The platform group through callbuiltins: digests and base64 against Python's
hashlib and base64 (texts, wide units, files in the two areas), url_open against
a stand-in xdg-open that records its arguments, os_get_info's map and the locale
answers.

usage: platform_builtins_test.py CALLBUILTINS
"""
import base64
import hashlib
import json
import os
import re
import stat
import subprocess
import sys
import tempfile
import time

TOOL = sys.argv[1]
FAILURES = []


def run(calls, bundle, save, env=None):
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
        json.dump(calls, f)
        path = f.name
    try:
        out = subprocess.run([TOOL, "-bundle", bundle, "-save", save + "/", path], capture_output=True,
                             text=True, check=True, env=env)
    finally:
        os.unlink(path)
    results = [json.loads(line) for line in out.stdout.splitlines() if line.startswith('{"call"')]
    assert len(results) == len(calls), out.stdout + out.stderr
    return [r.get("value", "error: " + r.get("error", "")) for r in results], out.stderr


def check(what, got, want):
    if got != want:
        FAILURES.append(f"{what}: got {got!r}, want {want!r}")


def wide_units(text):
    """Each code point's low 16 bits, then its bits from 16 up when above 0xFFFF."""
    out = bytearray()
    for ch in text:
        c = ord(ch)
        out += (c & 0xFFFF).to_bytes(2, "little")
        if c > 0xFFFF:
            out += (c >> 16).to_bytes(2, "little")
    return bytes(out)


def digests(root):
    bundle, save = os.path.join(root, "game"), os.path.join(root, "save")
    os.makedirs(bundle)
    os.makedirs(save)
    both_bundle = os.urandom(1 << 20)
    both_save = os.urandom(1 << 20)
    only_bundle = bytes(range(256)) * 5000
    open(os.path.join(bundle, "both.bin"), "wb").write(both_bundle)
    open(os.path.join(save, "both.bin"), "wb").write(both_save)
    open(os.path.join(bundle, "only.bin"), "wb").write(only_bundle)
    texts = ["", "abc", "Sprindle \u00e9\u20ac \U0001F600", "a"]
    calls, want = [], []
    for t in texts:
        calls += [["md5_string_utf8", t], ["sha1_string_utf8", t], ["md5_string_unicode", t],
                  ["sha1_string_unicode", t]]
        want += [hashlib.md5(t.encode()).hexdigest(), hashlib.sha1(t.encode()).hexdigest(),
                 hashlib.md5(wide_units(t)).hexdigest(), hashlib.sha1(wide_units(t)).hexdigest()]
    for name, data in [("both.bin", both_save), ("only.bin", only_bundle), ("nowhere.bin", None)]:
        calls += [["md5_file", name], ["sha1_file", name]]
        want += [hashlib.md5(data).hexdigest() if data is not None else "",
                 hashlib.sha1(data).hexdigest() if data is not None else ""]
    results, _ = run(calls, bundle, save)
    for call, got, expected in zip(calls, results, want):
        check(f"{call[0]}({call[1][:20]!r})", got, expected)
    # The two spot values the wide units are defined by.
    check("wide a", wide_units("a"), b"\x61\x00")
    check("wide U+1F600", wide_units("\U0001F600"), b"\x00\xf6\x01\x00")

    samples = ["", "f", "fo", "foo", "Sprindle \u00e9 \U0001F600", "x" * 1000]
    calls = [["base64_encode", s] for s in samples]
    calls += [["base64_decode", base64.b64encode(s.encode()).decode()] for s in samples]
    calls += [["base64_decode", base64.b64encode(b"ab\0cd").decode()], ["base64_decode", "Zm9v!!!"]]
    results, _ = run(calls, bundle, save)
    n = len(samples)
    for i, s in enumerate(samples):
        check(f"base64_encode({s[:10]!r})", results[i], base64.b64encode(s.encode()).decode())
        check(f"base64_decode of {s[:10]!r}", results[n + i], s)
    check("decoded text ends at a zero byte", results[2 * n], "ab")
    check("decoding stops at a stray character", results[2 * n + 1], "foo")


STAND_IN = """#!/bin/sh
# Records its arguments, one file per start, renamed into place when whole.
out=$(mktemp "$OPENER_LOG/.start.XXXXXX")
printf '%s\\n' "$#" > "$out"
for a in "$@"; do printf '%s\\0' "$a" >> "$out"; done
mv "$out" "$OPENER_LOG/start.${out##*.}"
"""


def recorded(log, expected, settle=1.0):
    """The argument lists the stand-in recorded once `expected` starts are in (or
    10 s passed), and a moment later (a start that should not happen shows up)."""
    deadline = time.time() + 10
    while time.time() < deadline and len([n for n in os.listdir(log) if n.startswith("start.")]) < expected:
        time.sleep(0.05)
    time.sleep(settle)
    starts = []
    for name in sorted(os.listdir(log)):
        if name.startswith("start."):
            count, _, rest = open(os.path.join(log, name), "rb").read().partition(b"\n")
            args = [a.decode() for a in rest.split(b"\0")[:-1]]
            starts.append((int(count), args))
            os.unlink(os.path.join(log, name))
    return sorted(starts)


def url_open(root):
    bundle, save = os.path.join(root, "game"), os.path.join(root, "save")
    bin_dir, log = os.path.join(root, "bin"), os.path.join(root, "log")
    for d in (bundle, save, bin_dir, log):
        os.makedirs(d)
    opener = os.path.join(bin_dir, "xdg-open")
    open(opener, "w").write(STAND_IN)
    os.chmod(opener, stat.S_IRWXU)
    open(os.path.join(bundle, "page.html"), "w").write("<p>hi</p>")
    open(os.path.join(save, "notes.txt"), "w").write("saved")
    env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"], OPENER_LOG=log)

    web = "http://x//a\\b?q=1;rm -rf &"
    results, console = run([
        ["url_open", web],
        ["url_open", "page.html"],
        ["url_open_ext", "https://example.org/", "_blank"],
        ["Qozo_OpenURL_full", "notes.txt", "_self", "opts"],
    ], bundle, save, env)
    check("started results", results, [0, 0, 0, 0])
    check("started with one argument each", recorded(log, 4), sorted([
        (1, ["http://x/a/b?q=1;rm -rf &"]),
        (1, ["file://" + os.path.realpath(bundle) + "/page.html"]),
        (1, ["https://example.org/"]),
        (1, ["file://" + os.path.realpath(save) + "/notes.txt"]),
    ]))

    results, console = run([
        ["url_open", "FILE:/x"],
        ["url_open", "-x"],
        ["url_open", "-x:y"],
        ["url_open", "http://" + "a" * 5000],
        ["url_open", "missing.html"],
        ["url_open", "C:/games/x.html"],
        ["url_open", 5],
        ["url_open_ext"],
    ], bundle, save, env)
    check("refused results", results, [0, 0, 1, 1, 0, 0, 0, 0])
    check("nothing started", recorded(log, 0), [])
    reports = sorted(re.findall(r"ERROR!!! :: #+\n.*?\n\n\n(.*?)\n#", console, re.S))
    check("reports", reports, sorted(["file URI protocol not support.", "Could not launch openUrl",
                                      "Could not launch openUrl", "Illegal argument type", "Illegal argument count"] +
                                     ["Protocol missing from URL. Should start with http, https, mailto etc or "
                                      "reference a saved or included file."] * 3))
    for line in ("OpenURL: URL refused.", "OpenURL: URL too long."):
        if line not in console:
            FAILURES.append(f"no console line {line!r}")


def os_info(root):
    bundle, save = os.path.join(root, "game"), os.path.join(root, "save")
    os.makedirs(bundle)
    os.makedirs(save)
    keys = ["video_adapter_description", "video_adapter_vendorid", "video_adapter_deviceid",
            "video_adapter_subsysid", "video_adapter_revision", "video_adapter_dedicatedvideomemory",
            "video_adapter_dedicatedsystemmemory", "video_adapter_sharedsystemmemory", "video_d3d11_device",
            "video_d3d11_context", "udid"]
    m = {"$": 0}
    calls = [["os_get_info"], ["ds_map_size", m]] + [["ds_map_exists", m, k] for k in keys]
    calls += [["ds_map_find_value", m, "udid"], ["ds_map_find_value", m, "video_d3d11_device"],
              ["ds_map_find_value", m, "video_adapter_vendorid"], ["os_is_network_connected"]]
    env = {k: v for k, v in os.environ.items() if k not in ("LC_ALL", "LC_MESSAGES")}
    env["LANG"] = "da_DK.UTF-8"
    calls += [["os_get_language"], ["os_get_region"], ["os_get_config"]]
    first, _ = run(calls, bundle, save, env)
    second, _ = run(calls, bundle, save, env)
    n = len(keys)
    check("map size", first[1], n)
    check("keys present", first[2:2 + n], [True] * n)
    udid = first[2 + n]
    check("udid in a second run", second[2 + n], udid)
    try:
        machine = open("/etc/machine-id").read().split("\n")[0].strip()
    except OSError:
        machine = ""
    if machine:
        if not re.fullmatch(r"[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}", udid):
            FAILURES.append(f"udid is not 8-4-4-4-12 hex: {udid!r}")
        if machine in udid.replace("-", "") or udid.replace("-", "") in machine:
            FAILURES.append("udid holds the machine id")
    else:
        check("udid without a machine id", udid, "NOT SUPPORTED")
    check("device pointer", first[3 + n], "0x0")
    check("vendor id", first[4 + n], 0)
    if first[5 + n] not in (0, 1):
        FAILURES.append(f"network answer {first[5 + n]!r}")
    check("language, region, config", first[6 + n:], ["da", "DK", ""])


with tempfile.TemporaryDirectory() as root:
    digests(os.path.join(root, "digests"))
    url_open(os.path.join(root, "url"))
    os_info(os.path.join(root, "info"))

for failure in FAILURES:
    print(failure)
print(f"{0 if FAILURES else 1} passed, {len(FAILURES)} failed")
sys.exit(1 if FAILURES else 0)
