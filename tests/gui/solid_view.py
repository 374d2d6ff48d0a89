#!/usr/bin/python3
"""The 3D view in the desktop program, as a person would use it.

Run inside xvfb-run and dbus-run-session:
    solid_view.py TOOL DOCUMENT TITLE OUTDIR

DOCUMENT holds two meshing gears, nothing selected, saved in 3D mode with a
camera looking down on gear 1 (at the world origin) from above.

1. The saved camera is shown: the stage holds shaded solids.
2. A click on gear 1 selects it (its body takes another colour); a click on
   empty stage clears the selection (the colour comes back).
3. A drag on empty stage orbits; after Quit the autosave keeps mode "3d" and
   the new yaw; after a restart and Quit the same camera is still saved.
4. With TOOTHWRIGHT_NO_GL=1 the program starts in 2D; its 3D button shows the
   notice, on the stage's colour, and no solids.
5. With the 2D stage drawn by GL (TOOTHWRIGHT_STAGE=gl: a GL area of the
   toolkit's beside the 3D view's own context), a session left in 2D comes
   back with the GL stage, its 3D button then shows the solids, and Quit ends
   the program cleanly.

Prints one `key value` line per finding; exits non-zero on any failure. The
program is killed on every way out, so nothing is left behind.
"""
import json
import os
import signal
import struct
import subprocess
import sys
import time
import zlib

from sandbox import private_env, store_path
from session import near, run, screenshot


def save_png(path, pixels, box):
    """The box of the screenshot as a PNG, to look at."""
    x0, y0, x1, y1 = box
    raw = b"".join(b"\0" + bytes(v for p in row[x0:x1] for v in p) for row in pixels[y0:y1])

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", x1 - x0, y1 - y0, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


class Program:
    def __init__(self, tool, args, env):
        self.err = open(os.path.join(env["HOME"], "stderr.txt"), "w+")
        self.proc = subprocess.Popen([tool, *args], env=env, start_new_session=True, stderr=self.err)

    def window(self, title):
        win = run("xdotool", "search", "--sync", "--onlyvisible", "--name", title).split()[0]
        geo = dict(line.split("=") for line in
                   run("xdotool", "getwindowgeometry", "--shell", win).splitlines())
        x, y, w, h = (int(geo[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
        return win, (x + 368, y, x + w, y + h - 40)  # the stage: right of the panel, above the bar

    def quit(self, win):
        run("xdotool", "windowfocus", "--sync", win)
        run("xdotool", "key", "ctrl+q")
        return self.proc.wait(timeout=30)

    def stderr(self):
        self.err.flush()
        self.err.seek(0)
        return self.err.read()

    def kill(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()
            print("killed")


def saved_view(env):
    with open(store_path(env)) as f:
        store = json.load(f)
    doc = store["tw3.document"]
    if isinstance(doc, str):
        doc = json.loads(doc)
    return doc.get("view", {})


def shot(outdir, name, box):
    _, _, pixels = screenshot(os.path.join(outdir, name + ".xwd"))
    save_png(os.path.join(outdir, name + ".png"), pixels, box)
    return pixels


def colours(pixels, box):
    """How many distinct colours the middle of the stage shows (a plain stage: one or two)."""
    x0, y0, x1, y1 = box
    cx, cy = (x0 + x1) // 2, (y0 + y1) // 2
    seen = set()
    for y in range(cy - 120, cy + 120, 3):
        for x in range(cx - 120, cx + 120, 3):
            seen.add(tuple(v // 8 for v in pixels[y][x]))
    return len(seen)


def count_near(pixels, box, colour):
    x0, y0, x1, y1 = box
    return sum(1 for y in range(y0, y1, 2) for x in range(x0, x1, 2) if near(pixels[y][x], colour, 6))


def off_stage(pixels, box):
    """The share of the stage below its tools (every other pixel each way) not
    on the stage's own colour, the blueprint blue: the notice that stands in
    for the 3D view leaves under 2 % off it, the solids and their grid far more."""
    x0, y0, x1, y1 = box
    below = (x0, y0 + 130, x1, y1)
    samples = len(range(below[1], below[3], 2)) * len(range(below[0], below[2], 2))
    return (samples - count_near(pixels, below, (0x00, 0x71, 0xB8))) / samples


def click(x, y):
    run("xdotool", "mousemove", str(round(x)), str(round(y)), "click", "1")


def main():
    tool, doc, title, outdir = sys.argv[1:5]
    env = private_env(outdir)
    failures = []

    prog = Program(tool, [doc], env)
    try:
        win, box = prog.window(title)
        time.sleep(2.5)
        x0, y0, x1, y1 = box
        cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
        # A point on gear 1's body between bore and teeth: 10 mm right of its centre.
        probe = (round(cx + 40), round(cy))
        pixels = shot(outdir, "solids", box)
        plain = pixels[probe[1]][probe[0]]
        n = colours(pixels, box)
        body = count_near(pixels, box, plain)
        print("solids", n, body, plain)
        if n < 6 or body < 300:
            failures.append("the 3D stage shows no shaded solids")

        click(*probe)
        time.sleep(1.0)
        picked = shot(outdir, "picked", box)[probe[1]][probe[0]]
        print("picked", picked)
        if near(picked, plain, 6):
            failures.append("a click on gear 1 did not select it")
        click(x0 + 30, y1 - 30)  # empty stage
        time.sleep(1.0)
        cleared = shot(outdir, "cleared", box)[probe[1]][probe[0]]
        print("cleared", cleared)
        if not near(cleared, plain, 6):
            failures.append("a click on empty stage did not clear the selection")

        # Orbit: 100 px to the right turns the yaw by -0.8 rad.
        sx, sy = x0 + 30, y1 - 30
        run("xdotool", "mousemove", str(sx), str(sy), "mousedown", "1")
        for i in range(1, 11):
            time.sleep(0.03)
            run("xdotool", "mousemove", str(sx + 10 * i), str(sy))
        run("xdotool", "mouseup", "1")
        time.sleep(1.5)
        shot(outdir, "orbited", box)
        print("exit", prog.quit(win))
        view = saved_view(env)
        v3 = view.get("v3", {})
        print("saved", view.get("mode"), v3.get("y"), v3.get("p"), v3.get("d"))
        # The first 10 px step crosses the 4 px threshold and is applied too: the
        # camera follows the whole 100 px.
        if view.get("mode") != "3d" or abs(v3.get("y", 0) + 0.8) > 0.02:
            failures.append(f"the orbited camera was not saved: {view}")
    finally:
        prog.kill()

    # The last session comes back in 3D with its camera.
    prog = Program(tool, [], env)
    try:
        win, box = prog.window("Toothwright")
        time.sleep(2.5)
        shot(outdir, "restarted", box)
        print("exit", prog.quit(win))
        again = saved_view(env).get("v3", {})
        print("restored", again.get("y"), again.get("p"), again.get("d"))
        if again != v3:
            failures.append(f"the camera after a restart is {again}, not {v3}")
    finally:
        prog.kill()

    # Without OpenGL: the notice, and no solids.
    prog = Program(tool, [doc], private_env(os.path.join(outdir, "nogl"), TOOTHWRIGHT_NO_GL="1"))
    try:
        win, box = prog.window(title)
        time.sleep(2.5)
        # Without a 3D view the saved 3D mode is not entered; the 3D button
        # (the second of the stage tools at the top right) asks for it.
        x0, y0, x1, y1 = box
        # The notice alone lies on the stage's own colour, the blueprint blue, not
        # the toolkit's grey: below the stage tools and the tooltip of the button
        # under the pointer, only its two lines of text differ from it, where the
        # 2D stage or the solids would show a grid and gears.
        stage = (0x00, 0x71, 0xB8)
        below = (x0, y0 + 130, x1, y1)
        samples = len(range(below[1], below[3], 2)) * len(range(below[0], below[2], 2))
        deadline = time.monotonic() + 30
        while True:  # a busy machine may not have drawn the window yet
            click(x1 - 339, y0 + 49)
            time.sleep(1.5)
            pixels = shot(outdir, "nogl", box)
            other = samples - count_near(pixels, below, stage)
            if other < samples * 0.02 or time.monotonic() > deadline:
                break
        print("nogl", other, samples, pixels[y1 - 30][x0 + 30])
        if other >= samples * 0.02:
            failures.append("without OpenGL the stage does not show the notice alone on its colour")
        print("exit", prog.quit(win))
    finally:
        prog.kill()

    # Both kinds of context in one window, taking turns: the GL area's first.
    env = private_env(os.path.join(outdir, "glstage"), TOOTHWRIGHT_STAGE="gl")
    prog = Program(tool, [doc], env)
    try:
        win, box = prog.window(title)
        time.sleep(2.5)
        x0, y0, x1, y1 = box
        click(x1 - 434, y0 + 49)  # 2D, the first of the 3D mode's stage tools
        time.sleep(1.0)
        prog.quit(win)
    finally:
        prog.kill()
    prog = Program(tool, [], env)
    try:
        win, box = prog.window("Toothwright")
        time.sleep(2.5)
        shot(outdir, "glstage-2d", box)
        on_screen = ") on screen" in prog.stderr()
        click(x1 - 339, y0 + 49)  # 3D, the second of the 2D mode's stage tools
        time.sleep(2.0)
        off = off_stage(shot(outdir, "glstage-3d", box), box)
        print("glstage", round(off, 4), on_screen)
        if not on_screen:
            failures.append("the forced GL stage was not drawn in the window")
        if off < 0.02:
            failures.append("after the GL stage the 3D view shows the notice, not the solids")
        code = prog.quit(win)
        print("exit", code)
        if code != 0:
            failures.append(f"the program with both contexts ended with {code}: {prog.stderr()}")
    finally:
        prog.kill()

    for f in failures:
        print("failure", f)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
