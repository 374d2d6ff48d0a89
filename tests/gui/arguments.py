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
import subprocess
import sys
import time

from session import kill_leftover, quit_program, run, wait_window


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
        quit_program(proc, wait_window(" - Toothwright$"))
    finally:
        kill_leftover(proc)
        with open(err) as f:
            for line in f:
                print("stderr:", line.rstrip("\n"))


if __name__ == "__main__":
    main()
