#!/usr/bin/python3
"""Turns two meshing gears by hand in the desktop program, as a person would.

Run inside xvfb-run and dbus-run-session:
    hand_turn.py TOOL DOCUMENT TITLE MARKER OUTDIR M1X M1Y C1X C1Y M2X M2Y C2X C2Y

DOCUMENT holds two gears of equal tooth count whose drives stand at 0 rpm, so
the train keeps still while the animation runs. M1, C1 (M2, C2) are the world
positions (mm, y up) of the first (second) gear's first-tooth marker and
centre. The markers are found in screenshots as dots painted in MARKER; from
them the script works out where the world lies on the screen.

1. While the animation runs, a drag from the first marker pans the view: both
   markers move by the drag and keep their places on their gears.
2. Space stops the animation. A drag from the first marker through a quarter
   turn about its centre, held still before the release, turns that gear a
   quarter turn and its partner a quarter turn the other way.

Prints one `key value` line per finding; exits non-zero on any failure. The
program is killed on every way out, so nothing is left behind.
"""
import math
import os
import subprocess
import sys
import time

from sandbox import private_env
from session import find_window, kill_leftover, near, quit_program, run, screenshot, stage_box


def dots(pixels, box, colour):
    """Centres of the solid dots of `colour` in box (a pixel counts when its
    5x5 neighbourhood is all that colour: hairlines and text never are), the
    two largest first."""
    x0, y0, x1, y1 = box
    solid = []
    for y in range(y0 + 2, y1 - 2):
        row = pixels[y]
        for x in range(x0 + 2, x1 - 2):
            if near(row[x], colour) and all(
                    near(pixels[y + dy][x + dx], colour) for dy in (-2, 0, 2) for dx in (-2, 0, 2)):
                solid.append((x, y))
    clusters = []
    for p in solid:
        for c in clusters:
            if abs(c[0][0] - p[0]) <= 30 and abs(c[0][1] - p[1]) <= 30:
                c.append(p)
                break
        else:
            clusters.append([p])
    clusters.sort(key=len, reverse=True)
    return [(sum(p[0] for p in c) / len(c), sum(p[1] for p in c) / len(c), len(c))
            for c in clusters[:2]]


def wait_dots(outdir, box, colour, name, settle=0.0):
    time.sleep(settle)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        _, _, pixels = screenshot(os.path.join(outdir, name + ".xwd"))
        found = dots(pixels, box, colour)
        if len(found) == 2 and min(f[2] for f in found) >= 8:
            return found
        time.sleep(0.3)
    raise SystemExit(f"{name}: the two markers are not drawn")


def drag(points, hold=0.0):
    x, y = points[0]
    run("xdotool", "mousemove", str(round(x)), str(round(y)), "mousedown", "1")
    for x, y in points[1:]:
        time.sleep(0.03)
        run("xdotool", "mousemove", str(round(x)), str(round(y)))
    time.sleep(hold)
    run("xdotool", "mouseup", "1")


def main():
    tool, doc, title, marker, outdir = sys.argv[1:6]
    m1x, m1y, c1x, c1y, m2x, m2y, c2x, c2y = map(float, sys.argv[6:14])
    colour = tuple(int(marker[i:i + 2], 16) for i in (1, 3, 5))
    env = private_env(outdir)
    proc = subprocess.Popen([tool, doc], env=env, start_new_session=True)
    try:
        win, x, y, w, h = find_window(title)
        box = stage_box(x, y, w, h)

        # Which dot is which marker: the same order along x on screen as in the world.
        def identify(found):
            a, b = sorted(found[:2])
            return (a, b) if m1x < m2x else (b, a)

        d1, d2 = identify(wait_dots(outdir, box, colour, "start", settle=1.0))
        print("markers", round(d1[0]), round(d1[1]), round(d2[0]), round(d2[1]))

        # 1. Running: the press on a marker pans.
        drag([(d1[0] + i * 6, d1[1] + i * 4) for i in range(11)])
        p1, p2 = identify(wait_dots(outdir, box, colour, "panned", settle=1.0))
        moved = [(p[0] - d[0], p[1] - d[1]) for p, d in ((p1, d1), (p2, d2))]
        print("panned", *(round(v, 1) for m in moved for v in m))
        if not all(abs(dx - 60) <= 2 and abs(dy - 40) <= 2 for dx, dy in moved):
            raise SystemExit(f"a drag from a marker while running moved the markers by {moved}")

        # 2. Stopped: the press on a marker turns the train.
        run("xdotool", "key", "space")
        time.sleep(3)  # the animation eases to a stop
        # World to screen from the two markers: one scale, y flipped.
        k = math.hypot(p2[0] - p1[0], p2[1] - p1[1]) / math.hypot(m2x - m1x, m2y - m1y)

        def screen(wx, wy):
            return p1[0] + (wx - m1x) * k, p1[1] - (wy - m1y) * k

        pivot = screen(c1x, c1y)
        r = math.hypot(p1[0] - pivot[0], p1[1] - pivot[1])
        a0 = math.atan2(-(p1[1] - pivot[1]), p1[0] - pivot[0])  # world angle, counter-clockwise
        arc = [(pivot[0] + r * math.cos(a0 + math.pi / 2 * i / 24),
                pivot[1] - r * math.sin(a0 + math.pi / 2 * i / 24)) for i in range(25)]
        drag(arc, hold=0.4)
        t1, t2 = identify(wait_dots(outdir, box, colour, "turned", settle=1.0))

        def turned(wm, wc, quarter):
            """Where a marker at world wm lands turned by quarter turns about wc, on screen."""
            dx, dy = wm[0] - wc[0], wm[1] - wc[1]
            c, s = math.cos(quarter * math.pi / 2), math.sin(quarter * math.pi / 2)
            return screen(wc[0] + c * dx - s * dy, wc[1] + s * dx + c * dy)

        e1 = turned((m1x, m1y), (c1x, c1y), 1)
        e2 = turned((m2x, m2y), (c2x, c2y), -1)
        err1 = math.hypot(t1[0] - e1[0], t1[1] - e1[1])
        err2 = math.hypot(t2[0] - e2[0], t2[1] - e2[1])
        print("turned", round(err1, 1), round(err2, 1), "radius", round(r))
        if err1 > 4 or err2 > 4:
            raise SystemExit(f"markers at {t1[:2]}, {t2[:2]}; expected {e1}, {e2}")

        quit_program(proc, win)
    finally:
        kill_leftover(proc)


if __name__ == "__main__":
    main()
