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
import subprocess
import sys
import time

from sandbox import private_env
from session import find_window, kill_leftover, quit_program, screenshot


def main():
    tool, doc, title, outdir = sys.argv[1:5]
    env = private_env(outdir, GDK_SCALE="2")
    proc = subprocess.Popen([tool, doc], env=env, start_new_session=True)
    try:
        win, x, y, w, h = find_window(title)
        # xdotool reports device pixels; the panel (368) and the bar (40) are
        # logical pixels, twice as many device pixels.
        box = (x + 2 * 368, y, x + w, y + h - 2 * 40)
        bw, bh = box[2] - box[0], box[3] - box[1]
        # The first frame is drawn once the stage's middle row is more than one flat colour.
        deadline = time.monotonic() + 30
        mid = ((box[0], (box[1] + box[3]) // 2, box[2], (box[1] + box[3]) // 2 + 1))
        while len(set(screenshot(os.path.join(outdir, "shot.xwd"), mid)[2][0])) <= 8:
            if time.monotonic() > deadline:
                raise SystemExit("the stage was never drawn")
            time.sleep(0.2)
        time.sleep(1.0)  # let the first frames settle
        _, _, pixels = screenshot(os.path.join(outdir, "shot.xwd"), box)
        with open(os.path.join(outdir, "stage.ppm"), "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (bw, bh))
            for row in pixels:
                f.write(bytes(c for px in row for c in px))
        print("stage", bw, bh)
        print("scale", 2)
        quit_program(proc, win)
    finally:
        kill_leftover(proc)


if __name__ == "__main__":
    main()
