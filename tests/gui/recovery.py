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
import subprocess
import sys
import time

from session import kill_leftover, quit_program, run, wait_window, window_geometry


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
            bx, by, bw, bh = window_geometry(box)
            wx, wy, ww, wh = window_geometry(shown[0])
            inside = wx <= bx and wy <= by and bx + bw <= wx + ww and by + bh <= wy + wh
            print("box over the window", "yes" if inside else "no", (bx, by, bw, bh), (wx, wy, ww, wh))
        run("xdotool", "windowfocus", "--sync", box)
        run("xdotool", "key", "Return")
        win = wait_window(" - Toothwright$")
        print("window", run("xdotool", "getwindowname", win))
        time.sleep(1)  # its first frame
        quit_program(second, win, "second exit")
    finally:
        for p in procs:
            kill_leftover(p)


if __name__ == "__main__":
    main()
