#!/usr/bin/python3
"""The stage on a HiDPI screen: the program under GDK_SCALE=2.

Run inside xvfb-run and dbus-run-session:
    hidpi_session.py TOOL DOCUMENT TITLE OUTDIR

Starts `TOOL DOCUMENT` with GDK_SCALE=2, waits for the window titled TITLE and
its first drawn frame, and writes the stage's device pixels as OUTDIR/stage.ppm
(binary PPM); prints `stage WIDTH HEIGHT` (device pixels) and `scale S`, then
quits with Ctrl+Q. The program is killed on every way out.
"""
import os
import signal
import struct
import subprocess
import sys
import time

from sandbox import private_env
from session import run


def grab(path, box):
    """The pixels of box (x0, y0, x1, y1) of the root window, rows of (r, g, b)."""
    with open(path, "wb") as f:
        subprocess.run(["xwd", "-root", "-silent"], stdout=f, check=True)
    data = open(path, "rb").read()
    header = struct.unpack(">25I", data[:100])
    header_size, bits_per_pixel, bytes_per_line = header[0], header[11], header[12]
    byte_order, ncolors = header[7], header[19]
    if bits_per_pixel not in (24, 32):
        raise SystemExit(f"unexpected screenshot depth {bits_per_pixel}")
    step = bits_per_pixel // 8
    offset = header_size + ncolors * 12
    order = "little" if byte_order == 0 else "big"
    rows = []
    for y in range(box[1], box[3]):
        at = offset + y * bytes_per_line
        row = data[at + box[0] * step: at + box[2] * step]
        values = [int.from_bytes(row[i:i + step], order) for i in range(0, len(row), step)]
        rows.append([((v >> 16) & 255, (v >> 8) & 255, v & 255) for v in values])
    return rows


def main():
    tool, doc, title, outdir = sys.argv[1:5]
    env = private_env(outdir, GDK_SCALE="2")
    proc = subprocess.Popen([tool, doc], env=env, start_new_session=True)
    try:
        win = run("xdotool", "search", "--sync", "--onlyvisible", "--name", title).split()[0]
        geo = dict(line.split("=") for line in
                   run("xdotool", "getwindowgeometry", "--shell", win).splitlines())
        x, y, w, h = (int(geo[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
        # xdotool reports device pixels; the panel (368) and the bar (40) are
        # logical pixels, twice as many device pixels.
        box = (x + 2 * 368, y, x + w, y + h - 2 * 40)
        bw, bh = box[2] - box[0], box[3] - box[1]
        # The first frame is drawn once the stage's middle row is more than one flat colour.
        deadline = time.monotonic() + 30
        mid = ((box[0], (box[1] + box[3]) // 2, box[2], (box[1] + box[3]) // 2 + 1))
        while len(set(grab(os.path.join(outdir, "shot.xwd"), mid)[0])) <= 8:
            if time.monotonic() > deadline:
                raise SystemExit("the stage was never drawn")
            time.sleep(0.2)
        time.sleep(1.0)  # let the first frames settle
        pixels = grab(os.path.join(outdir, "shot.xwd"), box)
        with open(os.path.join(outdir, "stage.ppm"), "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (bw, bh))
            for row in pixels:
                f.write(bytes(c for px in row for c in px))
        print("stage", bw, bh)
        print("scale", 2)
        run("xdotool", "windowfocus", "--sync", win)
        run("xdotool", "key", "ctrl+q")
        print("exit", proc.wait(timeout=15))
    finally:
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
            print("killed")


if __name__ == "__main__":
    main()
