#!/usr/bin/python3
"""The stage as the window shows it, for each of several documents.

Run inside xvfb-run and dbus-run-session:
    stage_shots.py TOOL OUTDIR DOCUMENT...

For each DOCUMENT (named NAME.tw), starts `TOOL DOCUMENT` with the pointer
parked in the screen's corner, waits for the window titled `NAME.tw -
Toothwright` and its first drawn frame, and writes the window's area right of
the panel as OUTDIR/NAME.ppm (binary PPM) and what the program wrote to
standard error as OUTDIR/NAME.err; prints `shot NAME X Y` (where in the window
the saved area starts), then quits with Ctrl+Q and prints `exit NAME CODE`.
Every program is killed on every way out.
"""
import os
import subprocess
import sys
import time

from sandbox import private_env
from session import find_window, kill_leftover, quit_program, run, screenshot


def grab(path, box):
    return screenshot(path, box)[2]


def shoot(tool, outdir, doc):
    name = os.path.basename(doc)[:-3]
    env = private_env(outdir, TOOTHWRIGHT_STAGE=os.environ.get("TOOTHWRIGHT_STAGE", "gl"))
    err = open(os.path.join(outdir, name + ".err"), "w")
    proc = subprocess.Popen([tool, doc], env=env, stderr=err, start_new_session=True)
    try:
        win, x, y, w, h = find_window(name + ".tw - Toothwright")
        box = (x + 360, y, x + w, y + h)
        deadline = time.monotonic() + 30
        mid = (box[0] + 20, (box[1] + box[3]) // 2, box[2], (box[1] + box[3]) // 2 + 1)
        while len(set(grab(os.path.join(outdir, "shot.xwd"), mid)[0])) <= 4:
            if time.monotonic() > deadline:
                raise SystemExit("the stage was never drawn")
            time.sleep(0.2)
        time.sleep(1.5)  # the view's first fit glides in
        pixels = grab(os.path.join(outdir, "shot.xwd"), box)
        with open(os.path.join(outdir, name + ".ppm"), "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (box[2] - box[0], box[3] - box[1]))
            for row in pixels:
                f.write(bytes(c for px in row for c in px))
        print("shot", name, box[0] - x, box[1] - y)
        quit_program(proc, win, f"exit {name}")
    finally:
        kill_leftover(proc, name)
        err.close()


def main():
    tool, outdir = sys.argv[1:3]
    run("xdotool", "mousemove", "0", "0")
    for doc in sys.argv[3:]:
        shoot(tool, outdir, doc)


if __name__ == "__main__":
    main()
