#!/usr/bin/python3
"""Drives the desktop program under a virtual display, as a person would.

Run inside xvfb-run and dbus-run-session:
    session.py TOOL DOCUMENT TITLE FILL SELECTED OUTDIR

Starts `TOOL DOCUMENT`, waits for the window titled TITLE and its first drawn
frame, takes a screenshot, clicks a pixel painted in FILL (an object's body),
checks that the object is now painted in SELECTED, presses Ctrl+Q and waits for
the program to end. Prints one `key value` line per finding; exits non-zero on
any failure. The program is killed on every way out, so nothing is left behind.
"""
import os
import signal
import struct
import subprocess
import sys
import time

from sandbox import private_env


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True,
                          timeout=60).stdout.strip()


def screenshot(path, box=None):
    """The root window as (width, height, rows of (r, g, b)); with box
    (x0, y0, x1, y1) only the rows and columns of that box."""
    with open(path, "wb") as f:
        subprocess.run(["xwd", "-root", "-silent"], stdout=f, check=True)
    data = open(path, "rb").read()
    header = struct.unpack(">25I", data[:100])
    header_size, width, height = header[0], header[4], header[5]
    bits_per_pixel, bytes_per_line = header[11], header[12]
    byte_order = header[7]
    ncolors = header[19]
    if bits_per_pixel not in (24, 32):
        raise SystemExit(f"unexpected screenshot depth {bits_per_pixel}")
    step = bits_per_pixel // 8
    offset = header_size + ncolors * 12
    order = "little" if byte_order == 0 else "big"
    x0, y0, x1, y1 = box or (0, 0, width, height)
    pixels = []
    for y in range(y0, y1):
        at = offset + y * bytes_per_line
        row = data[at + x0 * step: at + x1 * step]
        values = [int.from_bytes(row[i:i + step], order) for i in range(0, len(row), step)]
        pixels.append([((v >> 16) & 255, (v >> 8) & 255, v & 255) for v in values])
    return width, height, pixels


def window_geometry(win):
    """x, y, width and height of a window on the screen."""
    geo = dict(line.split("=") for line in
               run("xdotool", "getwindowgeometry", "--shell", win).splitlines())
    return tuple(int(geo[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))


def find_window(title):
    """The first visible window titled `title`, once it shows: (id, x, y, width, height)."""
    win = run("xdotool", "search", "--sync", "--onlyvisible", "--name", title).split()[0]
    return (win, *window_geometry(win))


def wait_window(name, timeout=30):
    """The first visible window whose name matches. Polled: a search that meets
    a window being destroyed (a message box just answered) fails, so it is
    asked again."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name],
                               capture_output=True, text=True).stdout.split()
        if found:
            return found[0]
        time.sleep(0.1)
    raise SystemExit(f"no window {name!r}")


def stage_box(x, y, w, h):
    """The stage of a window at (x, y) sized w×h: right of the panel, above the bar."""
    return (x + 368, y, x + w, y + h - 40)


def quit_program(proc, win, label="exit"):
    """Ctrl+Q in the window, then the program's exit status, printed after `label`."""
    run("xdotool", "windowfocus", "--sync", win)
    run("xdotool", "key", "ctrl+q")
    code = proc.wait(timeout=15)
    print(label, code)
    return code


def kill_leftover(proc, label=""):
    """Kills the program's whole process group if it is still running, and says so."""
    if proc.poll() is None:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
        print("killed", label) if label else print("killed")


def near(a, b, tol=2):
    return all(abs(x - y) <= tol for x, y in zip(a, b))


def find_colour(pixels, box, colour):
    """The pixel of `colour` nearest the middle of box whose 9x9 neighbourhood
    has the same colour: on a wheel fitted into view, a point of the body just
    outside the bore, which stays body while the wheel turns."""
    x0, y0, x1, y1 = box
    mx, my = (x0 + x1) / 2, (y0 + y1) / 2
    best = None
    for y in range(y0 + 4, y1 - 4, 3):
        for x in range(x0 + 4, x1 - 4, 3):
            if near(pixels[y][x], colour) and all(
                    near(pixels[y + dy][x + dx], colour) for dy in (-4, 0, 4) for dx in (-4, 0, 4)):
                d = (x - mx) ** 2 + (y - my) ** 2
                if best is None or d < best[0]:
                    best = (d, x, y)
    return None if best is None else best[1:]


def count_colour(pixels, box, colour):
    x0, y0, x1, y1 = box
    return sum(1 for y in range(y0, y1, 2) for x in range(x0, x1, 2) if near(pixels[y][x], colour))


def main():
    tool, doc, title, fill, selected, outdir = sys.argv[1:7]
    fill = tuple(int(fill[i:i + 2], 16) for i in (1, 3, 5))
    selected = tuple(int(selected[i:i + 2], 16) for i in (1, 3, 5))
    env = private_env(outdir)
    proc = subprocess.Popen([tool, doc], env=env, start_new_session=True)
    try:
        win, x, y, w, h = find_window(title)
        print("window", w, h)
        box = stage_box(x, y, w, h)
        # The default document opens with its gear selected.
        spot = None
        deadline = time.monotonic() + 30
        while spot is None and time.monotonic() < deadline:
            _, _, pixels = screenshot(os.path.join(outdir, "before.xwd"))
            spot = find_colour(pixels, box, selected)
            if spot is None:
                time.sleep(0.2)
        if spot is None:
            raise SystemExit("no object drawn in the selected fill")
        print("drawn", count_colour(pixels, box, selected))
        # Clicking the selected gear clears the selection; clicking it again selects it.
        for expected, name in ((fill, "cleared"), (selected, "selected")):
            run("xdotool", "mousemove", str(spot[0]), str(spot[1]), "click", "1")
            # Away from the wheel but still over the stage (the menu bar is at
            # the top), so the hover fill does not cover what the click did.
            run("xdotool", "mousemove", str(box[0] + 5), str(y + h - 60))
            seen = None
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                _, _, after = screenshot(os.path.join(outdir, "after.xwd"))
                if near(after[spot[1]][spot[0]], expected):
                    seen = count_colour(after, box, expected)
                    break
                time.sleep(0.1)
            if seen is None:
                raise SystemExit(f"clicked pixel is {after[spot[1]][spot[0]]}, not {expected}")
            print(name, seen)
            time.sleep(0.5)  # two clicks in a row would be a double-click
        quit_program(proc, win)
    finally:
        kill_leftover(proc)


if __name__ == "__main__":
    main()
