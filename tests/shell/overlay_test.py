"""The real program with a test game (tests/shell/OverlayGame.cpp), run without a
display (SDL_VIDEODRIVER=offscreen, real GL).

usage: overlay_test.py buttons <runner> <fixture>
       overlay_test.py flags <runner> <fixture>
       overlay_test.py gui <runner> <fixture>
       overlay_test.py profile <runner> <fixture>
       overlay_test.py scores <runner> <fixture>
       overlay_test.py panel <runner> <fixture>

buttons: an "options.ini" button (handle 1) and a key the game adds are shown, a
second added key stays hidden. The frames the game saves with screen_save_part (decoded
here with zlib) show white rectangles exactly where the GUI places the shown keys,
at GUI size, at a GUI of half the back buffer and on an application surface drawn
from x 80 (kept in aspect), and every other pixel equals the room alone (the frame
saved after the keys are hidden).
flags: the overlay flag word from the command line (-debug, -audiodebug) and after
show_debug_overlay and audio_debug; -noaudio leaves audio_debug out.
gui: a pointer at window (100, 60) read through the device built-ins at the GUI's own
size, at half size, maximised with a scale and with offsets; the application surface
not copied while its draw switch is off, and the room drawn straight into the back
buffer while the surface is disabled.
profile: -profiledump with interval 0 writes its report once, at shutdown; every
line has the report's printf shape (re-formatted here from the parsed values), abs
called from the step and the draw event is one line whose calls add up to the
calls the game made, and the stages and code units are named.
scores: draw_highscore(0, 0, 200, 95) gives the very pixels of the same rows drawn
with draw_text 9 pixels apart, the names at x 0 and each score ending at x 200.
panel: with -audiodebug and nothing playing the audio panel is its two headings
(white text from (10, 100), two lines) over the room, nothing else; after
audio_sync_group_debug(-1) neither a panel nor the frame-rate text is drawn."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

SUPPRESSIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "render", "display_leaks.supp")
WIDTH, HEIGHT = 320, 240
WHITE = (255, 255, 255)
OPTIONS = """[IO_VIRTUAL_BUTTONS]
NUM_BUTTONS=1
TEXTURE=buttons.png

[IO_BUTTON_0]
X=100
Y=80
W=50
H=10
KEY=VK_SPACE
"""


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def read_png(path):
    """Pixels of an 8-bit RGB or RGBA PNG as rows of (r, g, b)."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert depth == 8 and colour in (2, 6) and interlace == 0, header
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            line[i] = (line[i] + (0, a, b, (a + b) // 2, paeth(a, b, c))[kind]) & 0xFF
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        previous = line
    return width, height, rows


def env(data_home):
    e = dict(os.environ)
    e["LSAN_OPTIONS"] = "suppressions=" + os.path.abspath(SUPPRESSIONS)
    e["XDG_DATA_HOME"] = data_home
    return e


def run(runner, game, scratch, mode, switches=()):
    log = os.path.join(scratch, mode + ".log")
    e = env(os.path.join(scratch, "data"))
    e["OVERLAY_MODE"] = mode
    e["OVERLAY_LOG"] = log
    done = subprocess.run([runner, *switches, "-game", game], capture_output=True, text=True, env=e,
                          cwd=scratch, timeout=120)
    if done.returncode != 0:
        sys.exit("runner failed (%d):\n%s" % (done.returncode, done.stderr[-3000:]))
    return open(log).read()


def saved(scratch, name):
    for folder, _, files in os.walk(os.path.join(scratch, "data")):
        if name in files:
            return read_png(os.path.join(folder, name))
    sys.exit("the game saved no " + name)


def check_frame(name, frame, room, rects, failures):
    width, height, rows = frame
    if (width, height) != (WIDTH, HEIGHT):
        failures.append("%s is %dx%d" % (name, width, height))
        return
    wrong = []
    for y in range(HEIGHT):
        for x in range(WIDTH):
            inside = any(l <= x < r and t <= y < b for l, t, r, b in rects)
            want = WHITE if inside else room[y][x]
            if rows[y][x] != want:
                wrong.append((x, y, rows[y][x], want))
    if wrong:
        failures.append("%s: %d pixels differ, first %s" % (name, len(wrong), wrong[:5]))


def buttons(runner, fixture, scratch):
    game_dir = os.path.join(scratch, "game")
    os.makedirs(game_dir)
    game = os.path.join(game_dir, "overlay.win")
    shutil.copy(fixture, game)
    with open(os.path.join(game_dir, "options.ini"), "w") as f:
        f.write(OPTIONS)
    log = run(runner, game, scratch, "buttons")
    failures = []
    if log != "handle shown 2\nhandle hidden 3\nhandle again 3\n":
        failures.append("handles: " + repr(log))
    room = saved(scratch, "hidden.png")[2]
    # The room alone must not be blank, or "unchanged" would say little.
    if len({room[y][x] for y in range(0, HEIGHT, 7) for x in range(0, WIDTH, 7)}) < 20:
        failures.append("the room's own picture has too few colours")
    if room[40][40] == WHITE or room[85][120] == WHITE:
        failures.append("the room is white where the keys go")
    # GUI size = back buffer: the keys where they were added; the hidden one (200, 100,
    # 30, 30) nowhere.
    check_frame("shown.png", saved(scratch, "shown.png"), room, [(20, 30, 60, 50), (100, 80, 150, 90)], failures)
    # A GUI of 160 x 120 on a 320 x 240 back buffer: every GUI point doubled.
    check_frame("scaled.png", saved(scratch, "scaled.png"), room, [(40, 60, 120, 100), (200, 160, 300, 180)],
                failures)
    # The application surface narrowed to 160 x 240 and kept in aspect: drawn over
    # x 80..240, so the GUI (the back buffer's size again) maps x to x / 2 + 80.
    narrowed = saved(scratch, "aspect_hidden.png")[2]
    if narrowed[120][40] == room[120][40] or narrowed[120][40] != narrowed[120][279]:
        failures.append("the narrowed surface is not drawn between bars")
    check_frame("aspect.png", saved(scratch, "aspect.png"), narrowed, [(90, 30, 110, 50)], failures)
    return failures


def flags(runner, fixture, scratch):
    calls = ["show_debug_overlay(1)", "audio_debug(1)", "show_debug_overlay(1)", "audio_debug(0)",
             "show_debug_overlay(1)", "show_debug_overlay(0)"]
    cases = [
        ((), [0, 2, 16, 18, 0, 2, 0]),
        (("-audiodebug",), [16, 18, 16, 18, 0, 2, 0]),
        (("-debug", "-audiodebug"), [18, 18, 16, 18, 0, 2, 0]),
        (("-audiodebug", "-debug"), [2, 2, 16, 18, 0, 2, 0]),
        # audio_debug is undefined without audio: the word keeps the overlay's bit.
        (("-debug", "-noaudio"), [2, 2, 2, 2, 2, 2, 0]),
    ]
    failures = []
    for switches, values in cases:
        want = "start %d\n" % values[0] + "".join("%s %d\n" % (c, v) for c, v in zip(calls, values[1:]))
        got = run(runner, fixture, scratch, "flags", switches)
        if got != want:
            failures.append("%s:\n%s\nwanted\n%s" % (" ".join(switches) or "(none)", got, want))
    return failures


def gui(runner, fixture, scratch):
    log = run(runner, fixture, scratch, "gui")
    want = [
        # The offscreen driver tells no density.
        "dpi 96 96 surface 1",
        "plain raw 100 60 room 100 60 gui 100 60 gui size 320 240",
        # Device 10 has no pointer; its GUI position is undefined (-1 here).
        "device 10 raw 0 gui -1; buttons none 1 any 0; position 0 0 320 240",
        # 160 x 120 on the 320 x 240 window: window points halved.
        "half raw 100 60 room 100 60 gui 50 30 gui size 160 120",
        # Maximised with x scale 2: the size follows the window again, y unscaled.
        "maximise 2 raw 100 60 room 100 60 gui 50 60 gui size 320 240",
        # Offsets (10, 20) move the GUI origin: the point is (90, 40) in GUI units.
        "offset 10 20 raw 100 60 room 100 60 gui 90 40 gui size 320 240",
        "enable(0.5) 0",
        # Disabled: the surface is freed at the next pass (its id marks none).
        "surface id %d position 0 0 320 240" % (0xFEEEDEAD - (1 << 32)),
        "enabled 1 size 320 240",
    ]
    got = log.splitlines()
    failures = []
    if len(got) != len(want):
        return ["gui log:\n" + log]
    for line, expected in zip(got, want):
        if line != expected:
            failures.append("wanted %r, got %r" % (expected, line))
    drawn = saved(scratch, "drawn.png")[2]
    direct = saved(scratch, "direct.png")[2]
    nodraw = saved(scratch, "nodraw.png")[2]
    # The room's picture reaches the window through the copy and, with the surface off,
    # straight: the same pixels.
    if len({drawn[y][x] for y in range(0, HEIGHT, 7) for x in range(0, WIDTH, 7)}) < 20:
        failures.append("the room's own picture has too few colours")
    if direct != drawn:
        failures.append("the room drawn without the surface differs from its copy")
    # Draw switch off: nothing of the room is copied to the window.
    if nodraw == drawn or nodraw[120][220] == drawn[120][220]:
        failures.append("the application surface was copied with its draw switch off")
    return failures


def profile(runner, game, scratch):
    failures = []
    report_path = os.path.join(scratch, "report.txt")
    e = env(os.path.join(scratch, "data"))
    e["OVERLAY_MODE"] = "profile"
    e["OVERLAY_LOG"] = os.path.join(scratch, "profile.log")
    done = subprocess.run([runner, "-profiledump", report_path, "0", "-game", game], capture_output=True,
                          text=True, env=e, cwd=scratch, timeout=120)
    if done.returncode != 0:
        return ["runner failed (%d):\n%s" % (done.returncode, done.stderr[-3000:])]
    dumps = (done.stdout + done.stderr).count("Dumping profile data to " + report_path)
    if dumps != 1:
        failures.append("interval 0 dumped %d times" % dumps)
    calls = int(open(e["OVERLAY_LOG"]).read().split()[-1])
    lines = open(report_path).read().split("\n")
    if lines[-1] != "":
        failures.append("the report does not end with a line feed")
    lines = lines[:-1]
    if lines[0] != "%s (Linux)" % os.path.abspath(game) or lines[1] != "":
        failures.append("head: %r" % lines[:2])
    frames = int(lines[2].split()[-1])
    head = [("%-30s %d", "Frame Count:", int), ("%-30s %d", "Frame total ms:", int),
            ("%-30s %.2f", "Average frame time(ms):", float), ("%-30s %.2f", "Average step time(ms):", float)]
    for line, (shape, label, kind) in zip(lines[2:6], head):
        if line != shape % (label, kind(line.split()[-1])):
            failures.append("not %r: %r" % (shape, line))
    if lines[6] != "" or lines[7] != "%-50s %-12s %-12s %s" % ("CALL", "MS/FRAME", "MS/CALL", "CALLS/FRAME"):
        failures.append("table head: %r" % lines[6:8])
    names = {}
    for line in lines[8:]:
        name, ms_frame, ms_call, per_frame = line[:50].rstrip(), *line[51:].split()
        if line != "%-50s %-12.3f %-12.3f %.3f" % (name, float(ms_frame), float(ms_call), float(per_frame)):
            failures.append("not the entry shape: %r" % line)
        if name in names:
            failures.append("%s has two lines" % name)
        names[name] = float(per_frame)
    if frames < 6 or "abs" not in names or abs(names["abs"] * frames - calls) > 0.5:
        failures.append("abs: %s calls a frame over %d frames, %d calls made" % (names.get("abs"), frames, calls))
    for name in ("[DoAStep]", "[HandleStep]", "[DrawRoom]", "[Start_Frame]", "[End_Frame]",
                 "kzl_Object_oOverlay_Step_0", "kzl_Object_oOverlay_Draw_0"):
        if name not in names:
            failures.append("no line for %s" % name)
    return failures


def scores(runner, game, scratch):
    run(runner, game, scratch, "scores")
    table = saved(scratch, "scores.png")[2]
    reference = saved(scratch, "reference.png")[2]
    lit = sum(1 for row in table for px in row if px == WHITE)
    if lit < 100:
        return ["draw_highscore drew %d white pixels" % lit]
    if table != reference:
        return ["draw_highscore differs from the rows drawn with draw_text"]
    return []


def panel(runner, game, scratch):
    failures = []
    run(runner, game, scratch, "panel", ("-audiodebug",))
    shown = saved(scratch, "panel.png")[2]
    cleared = saved(scratch, "cleared.png")[2]
    room = cleared[200][200]
    lit = [(x, y) for y in range(HEIGHT) for x in range(WIDTH) if shown[y][x] == WHITE]
    if not lit:
        return ["no panel text"]
    top, bottom = min(y for _, y in lit), max(y for _, y in lit)
    left = min(x for x, _ in lit)
    # Two outlined lines of the overlay font (rows of about 13 pixels) from y 100.
    if not (100 <= top <= 106 and 112 <= bottom <= 132 and 10 <= left <= 16):
        failures.append("panel text spans x from %d, y %d..%d" % (left, top, bottom))
    if any(shown[y][x] == WHITE for y in range(0, 10) for x in range(WIDTH)):
        failures.append("the frame-rate text shows with the word 16")
    if any(px != room for row in cleared for px in row):
        failures.append("after audio_sync_group_debug(-1) something is still drawn over the room")
    return failures


def main():
    mode, runner, fixture = sys.argv[1:4]
    scratch = tempfile.mkdtemp(prefix="overlay_test_")
    try:
        failures = {"buttons": buttons, "flags": flags, "gui": gui, "profile": profile, "scores": scores, "panel": panel}[mode](runner, fixture, scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()
