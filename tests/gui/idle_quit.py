#!/usr/bin/python3
"""Leaves the desktop program alone on a still design, then zooms and quits at once.

Run inside xvfb-run and dbus-run-session:
    idle_quit.py OUTDIR TITLE COMMAND...

Starts COMMAND (the program, or the script that builds and starts it) with a
home, configuration and data folder of its own inside OUTDIR, waits for the
window titled TITLE, measures the CPU time the program takes over five quiet
seconds, turns the mouse wheel over the stage and presses Ctrl+Q straight
after. Prints one `key value` line per finding: `cpu` (share of one core),
`scale` (the autosaved view's scale before and after the zoom) and `exit`.
The program is killed on every way out, so nothing is left behind.
"""
import json
import os
import subprocess
import sys
import time

from sandbox import private_env, store_path
from session import find_window, kill_leftover, run


def cpu_seconds(pid):
    """User and system time of the process and all its threads so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def saved_scale(env):
    """The scale of the view kept in the autosave slot, if there is one."""
    try:
        with open(store_path(env)) as f:
            doc = json.loads(json.load(f)["tw3.document"])
        return doc["view"]["v2"]["k"]
    except (OSError, KeyError, TypeError, ValueError):
        return None


def main():
    outdir, title, *command = sys.argv[1:]
    env = private_env(outdir)
    # Building through the start script must find the compiler cache it always uses.
    env.setdefault("CCACHE_DIR", os.environ.get("CCACHE_DIR") or
                   os.path.join(os.path.expanduser("~"), ".cache", "ccache"))
    proc = subprocess.Popen(command, env=env, start_new_session=True,
                            stdout=subprocess.DEVNULL)
    try:
        win, x, y, w, h = find_window(title)
        # Let start-up settle: the first frame, the view poll and the autosave.
        deadline = time.monotonic() + 20
        while saved_scale(env) is None and time.monotonic() < deadline:
            time.sleep(0.2)
        time.sleep(1.5)
        before = saved_scale(env)
        # The program is the start script's last exec, so it keeps this pid.
        start = cpu_seconds(proc.pid)
        t0 = time.monotonic()
        time.sleep(5)
        used = cpu_seconds(proc.pid) - start
        print("cpu", round(used / (time.monotonic() - t0), 4))
        run("xdotool", "windowfocus", "--sync", win)
        run("xdotool", "mousemove", str(x + w // 2), str(y + h // 2))
        for _ in range(3):
            run("xdotool", "click", "4")
        run("xdotool", "key", "ctrl+q")
        code = proc.wait(timeout=15)
        print("scale", before, saved_scale(env))
        print("exit", code)
    finally:
        kill_leftover(proc)


if __name__ == "__main__":
    main()
