#!/usr/bin/python3
"""The desktop program started with a row of arguments, under a virtual display.

Run inside xvfb-run and dbus-run-session, with HOME and the XDG folders set:
    arguments.py TOOL DIR

DIR holds a folder "folder.tw", a FIFO "pipe.tw" that nobody writes to,
"dropping.tw" (a document with an object reading must leave out) and
"later.tw". Starts TOOL with folder.tw, missing.tw, pipe.tw, dropping.tw and
later.tw; waits for the window to show dropping.tw and for the message box
about what reading left out, dismisses it and quits with Ctrl+Q. Prints one
`key value` line per finding, then the program's standard error lines; every
program is killed on every way out, so nothing is left behind.
"""
import os
import signal
import subprocess
import sys
import time


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True,
                          timeout=60).stdout.strip()


def wait_window(name, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name],
                               capture_output=True, text=True).stdout.split()
        if found:
            return found[0]
        time.sleep(0.1)
    raise SystemExit(f"no window {name!r}")


def main():
    tool, folder = sys.argv[1:3]
    args = [f"{folder}/{n}" for n in
            ("folder.tw", "missing.tw", "pipe.tw", "dropping.tw", "later.tw")]
    err = f"{folder}/stderr.txt"
    proc = subprocess.Popen([tool, *args], env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"),
                            start_new_session=True, stderr=open(err, "w"))
    try:
        win = wait_window(" - Toothwright$")
        time.sleep(0.5)
        print("window", run("xdotool", "getwindowname", win))
        box = wait_window("^Open$")
        print("message box")
        run("xdotool", "windowfocus", "--sync", box)
        run("xdotool", "key", "Return")
        time.sleep(0.5)
        win = wait_window(" - Toothwright$")
        run("xdotool", "windowfocus", "--sync", win)
        run("xdotool", "key", "ctrl+q")
        print("exit", proc.wait(timeout=15))
    finally:
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
            print("killed")
        with open(err) as f:
            for line in f:
                print("stderr:", line.rstrip("\n"))


if __name__ == "__main__":
    main()
