"""What the tests that open a real window under Xvfb share: the environment their
programs run in, the window's place and size as xwininfo reports it, xdotool, a
window manager (openbox) and the state it keeps of a window, a wait with a deadline,
and a reader for xwd's 24- and 32-bit TrueColor screen dumps (struct only)."""
import contextlib
import os
import struct
import subprocess
import time

SUPPRESSIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "render", "display_leaks.supp")


def display_env(**extra):
    """The test's environment for a program in a real window: the X11 video driver
    (named, so a display that cannot be reached fails the run instead of leaving
    it windowless), no sound device, two rasterizer threads and the leak
    suppressions for the display libraries; extra names override."""
    env = dict(os.environ)
    env["SDL_VIDEODRIVER"] = "x11"
    env["LSAN_OPTIONS"] = "suppressions=" + os.path.abspath(SUPPRESSIONS)
    env["SDL_AUDIODRIVER"] = "dummy"
    env["LP_NUM_THREADS"] = "2"
    env.update({key: str(value) for key, value in extra.items()})
    return env


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, env=display_env())


def window_info(title):
    """xwininfo's text for the window and its place and size by key."""
    out = subprocess.run(["xwininfo", "-name", title], capture_output=True, text=True, env=display_env()).stdout
    info = {}
    for line in out.splitlines():
        line = line.strip()
        for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
            if line.startswith(key + ":"):
                info[key] = int(line.split(":")[1])
    return out, info


def net_wm_state(title):
    """The window manager's state of the window (_NET_WM_STATE, as xprop prints it)."""
    return subprocess.run(["xprop", "-name", title, "_NET_WM_STATE"], capture_output=True, text=True,
                          env=display_env()).stdout.strip()


def dump_screen(path):
    """The X server's whole screen (xwd -root) into path; False when xwd failed."""
    with open(path, "wb") as out:
        return subprocess.run(["xwd", "-root", "-silent"], stdout=out, env=display_env()).returncode == 0


def wait_for(check, seconds):
    """Calls check every half second until it answers None (all is well) or the time is
    up; answers None or check's last answer, what was still wrong."""
    deadline = time.time() + seconds
    while True:
        problem = check()
        if problem is None or time.time() >= deadline:
            return problem
        time.sleep(0.5)


@contextlib.contextmanager
def window_manager():
    """openbox on the display for the length of the block, up and answering (wmctrl -m)
    before the block starts; the block gets its process."""
    wm = subprocess.Popen(["openbox"], env=display_env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if wait_for(lambda: None if subprocess.run(["wmctrl", "-m"], capture_output=True,
                                                    env=display_env()).returncode == 0 else "no answer", 30):
            raise RuntimeError("openbox did not start")
        yield wm
    finally:
        wm.terminate()
        wm.wait(10)


def read_xwd(path):
    """(width, height, pixel) where pixel(x, y) answers (r, g, b)."""
    with open(path, "rb") as f:
        data = f.read()
    fields = struct.unpack(">25I", data[:100])
    header_size, version = fields[0], fields[1]
    if version != 7:
        raise ValueError("not an XWD version 7 image")
    width, height = fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    masks = fields[14:17]
    # Xvfb dumps in 32 bits per pixel, or packed in 24 at some screen sizes.
    if bits_per_pixel not in (24, 32):
        raise ValueError("only 24 and 32 bits per pixel dumps are read (got %d)" % bits_per_pixel)
    start = header_size + 12 * fields[19]
    step = bits_per_pixel // 8
    shifts = [(mask & -mask).bit_length() - 1 for mask in masks]

    def pixel(x, y):
        at = start + y * bytes_per_line + x * step
        raw = data[at:at + step]
        value = int.from_bytes(raw, "little" if byte_order == 0 else "big")
        return tuple((value >> s) & 0xFF for s in shifts)

    return width, height, pixel
