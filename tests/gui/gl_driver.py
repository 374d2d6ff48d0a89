#!/usr/bin/python3
"""Whether the desktop program has loaded a GL driver by its first frame.

Run inside xvfb-run and dbus-run-session:
    gl_driver.py TOOL DOCUMENT OUTDIR STAGE...

For each STAGE (a TOOTHWRIGHT_STAGE value), starts `TOOL DOCUMENT` with that
setting and start-up tracing on, waits for its first drawn frame, reads which
files the process has mapped and prints `stage STAGE driver yes|no` (a Mesa GL
or EGL driver among them, or not), then quits it (SIGTERM, as a session's end
would) and prints `exit STAGE CODE`. Every program is killed on every way out.
"""
import os
import signal
import subprocess
import sys
import time

from sandbox import private_env
from session import kill_leftover

DRIVERS = ("libGLX_mesa", "libEGL_mesa", "_dri.so", "libgallium")


def driver_loaded(pid):
    with open(f"/proc/{pid}/maps") as f:
        return any(d in line for line in f for d in DRIVERS)


def check(tool, doc, outdir, stage):
    env = private_env(os.path.join(outdir, stage), TOOTHWRIGHT_STAGE=stage, TOOTHWRIGHT_TRACE="1")
    proc = subprocess.Popen([tool, doc], env=env, stderr=subprocess.PIPE, text=True,
                            start_new_session=True)
    try:
        deadline = time.monotonic() + 30
        for line in proc.stderr:
            if line.startswith("first frame"):
                break
            if time.monotonic() > deadline:
                raise SystemExit("no first frame")
        else:
            raise SystemExit(f"{stage}: the program ended before its first frame")
        print("stage", stage, "driver", "yes" if driver_loaded(proc.pid) else "no")
        proc.send_signal(signal.SIGTERM)
        proc.stderr.close()
        print("exit", stage, proc.wait(timeout=15))
    finally:
        kill_leftover(proc, stage)


def main():
    tool, doc, outdir, *stages = sys.argv[1:]
    for stage in stages:
        check(tool, doc, outdir, stage)


if __name__ == "__main__":
    main()
