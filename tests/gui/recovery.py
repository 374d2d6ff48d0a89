#!/usr/bin/python3
"""A start that dies, then the start after it, under a virtual display.

Run inside xvfb-run and dbus-run-session, with HOME and the XDG folders set:
    recovery.py TOOL

Starts TOOL with TOOTHWRIGHT_DIE_AT_FIRST_FRAME set, which makes it die just
before its first frame is drawn, as a document that cannot be drawn would, and
waits for it to end. Then starts TOOL again and waits for its message box,
checks that it shows over the main window, dismisses it, and quits with Ctrl+Q. Prints one `key value` line per finding;
every program is killed on every way out, so nothing is left behind.
"""
import os
import re
import signal
import subprocess
import sys
import time


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True,
                          timeout=60).stdout.strip()


def geometry(window):
    """x, y, width and height of a window on the screen."""
    out = run("xdotool", "getwindowgeometry", window)
    x, y = re.search(r"Position: (-?\d+),(-?\d+)", out).groups()
    w, h = re.search(r"Geometry: (\d+)x(\d+)", out).groups()
    return int(x), int(y), int(w), int(h)


def wait_window(name, timeout=30):
    """The first visible window whose name matches. Polled: a search that meets
    a window being destroyed (the message box just answered) fails, so it is
    asked again."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name],
                               capture_output=True, text=True).stdout.split()
        if found:
            return found[0]
        time.sleep(0.1)
    raise SystemExit(f"no window {name!r}")


def start(tool, **extra):
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0", **extra)
    return subprocess.Popen([tool], env=env, start_new_session=True,
                            stderr=subprocess.DEVNULL)


def main():
    tool = sys.argv[1]
    procs = []
    try:
        first = start(tool, TOOTHWRIGHT_DIE_AT_FIRST_FRAME="1")
        procs.append(first)
        code = first.wait(timeout=60)
        print("first", "signal" if code < 0 else "exit", abs(code))

        second = start(tool)
        procs.append(second)
        box = run("xdotool", "search", "--sync", "--onlyvisible", "--name", "^Toothwright$").split()[0]
        print("message box")
        # The box comes over the main window, which is on the screen by then.
        shown = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", " - Toothwright$"],
                               capture_output=True, text=True).stdout.split()
        print("window under the box", "yes" if shown else "no")
        if shown:
            bx, by, bw, bh = geometry(box)
            wx, wy, ww, wh = geometry(shown[0])
            inside = wx <= bx and wy <= by and bx + bw <= wx + ww and by + bh <= wy + wh
            print("box over the window", "yes" if inside else "no", (bx, by, bw, bh), (wx, wy, ww, wh))
        run("xdotool", "windowfocus", "--sync", box)
        run("xdotool", "key", "Return")
        win = wait_window(" - Toothwright$")
        print("window", run("xdotool", "getwindowname", win))
        time.sleep(1)  # its first frame
        run("xdotool", "windowfocus", "--sync", win)
        run("xdotool", "key", "ctrl+q")
        print("second exit", second.wait(timeout=15))
    finally:
        for p in procs:
            if p.poll() is None:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()
                print("killed")


if __name__ == "__main__":
    main()
