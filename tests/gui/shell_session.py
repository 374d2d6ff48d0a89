#!/usr/bin/python3
"""Lives in the desktop program for a while, as a person would.

Run inside xvfb-run and dbus-run-session:
    shell_session.py TOOL DIR LINK MENU_JSON

DIR holds gears.tw and other.tw and receives the program's home, config, data
and runtime folders. LINK is a share address of a third design. MENU_JSON
lists the menu table's rows ({id, label, kind}).

Opens gears.tw from the command line, edits it by importing LINK through the
import dialog, undoes and redoes, saves with Ctrl+S while another reader keeps
reading the file, edits again and quits with "Don't Save"; starts again and
expects the edited document back; launches a second time with other.tw and
expects the first instance to open it; clicks a few menu items; quits.
Prints one `key value` line per finding; exits non-zero on any failure. Every
process it started is killed on every way out.
"""
import json
import os
import re
import signal
import subprocess
import sys
import threading
import time

TOOL, DIR, LINK, MENU_JSON = sys.argv[1:5]
ENV = dict(os.environ, HOME=f"{DIR}/home", XDG_CONFIG_HOME=f"{DIR}/config",
           XDG_DATA_HOME=f"{DIR}/data", XDG_RUNTIME_DIR=f"{DIR}/runtime",
           ASAN_OPTIONS="detect_leaks=0")
for sub in ("home", "config", "data", "runtime"):
    os.makedirs(f"{DIR}/{sub}", mode=0o700, exist_ok=True)

procs = []


def start(*args):
    p = subprocess.Popen([TOOL, *args], cwd=DIR, env=ENV, start_new_session=True,
                         stderr=open(f"{DIR}/stderr-{len(procs)}.txt", "w"))
    procs.append(p)
    return p


def run(*args, timeout=30):
    return subprocess.run(args, check=True, capture_output=True, text=True,
                          timeout=timeout).stdout.strip()


def title():
    try:
        return run("xdotool", "search", "--onlyvisible", "--name", " - Toothwright$",
                   "getwindowname", "%@")
    except subprocess.CalledProcessError:
        return ""


def wait_title(expected, what, timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if expected in title().splitlines():
            print(what, expected)
            return
        time.sleep(0.1)
    raise SystemExit(f"{what}: the title is {title()!r}, not {expected!r}")


def main_window(timeout=10):
    # Right after a dialog closes the main window can take a moment to be
    # mapped again on a loaded machine.
    deadline = time.monotonic() + timeout
    while True:
        try:
            return run("xdotool", "search", "--onlyvisible", "--name", " - Toothwright$").split()[0]
        except subprocess.CalledProcessError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.2)


def keys(*combo):
    run("xdotool", "windowfocus", "--sync", main_window())
    run("xdotool", "key", "--clearmodifiers", *combo)


def accessible_app():
    os.environ["GSETTINGS_BACKEND"] = "memory"
    from gi.repository import Gio
    Gio.Settings.new("org.gnome.desktop.interface").set_boolean("toolkit-accessibility", True)
    from dogtail import tree
    from dogtail.config import config
    config.searchCutoffCount = 30
    config.defaultDelay = 0.3
    config.logDebugToFile = False
    return tree.root.application("toothwright-gui")


def find(app, test, what, timeout=10):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = app.findChildren(lambda n: test(n) and n.showing)
        if found:
            return found[0]
        time.sleep(0.2)
    raise SystemExit(f"no {what} on screen")


def choose(app, *path):
    """Clicks through the menu bar: a menu, its submenus, then the item."""
    for name in path[:-1]:
        find(app, lambda n: n.roleName == "menu" and n.name == name, name).click()
    find(app, lambda n: n.roleName.endswith("menu item") and n.name == path[-1], path[-1]).click()


def press_button(app, label):
    find(app, lambda n: n.roleName == "push button" and n.name == label, label).click()


def wait_exit(p, what):
    code = p.wait(timeout=20)
    print(what, code)
    if code != 0:
        raise SystemExit(f"{what}: exit status {code}")


def actions():
    """The application's actions as the session bus shows them: name -> (enabled, state)."""
    out = run("gdbus", "call", "--session", "--dest", "org.toothwright.Desktop", "--object-path",
              "/org/toothwright/Desktop", "--method", "org.gtk.Actions.DescribeAll")
    found = {}
    for name, enabled, state in re.findall(r"'(\w+)': \((true|false), (?:signature )?'[^']*', (?:@av )?\[([^\]]*)\]\)", out):
        found[name] = (enabled == "true", state.strip("<>") or None)
    return found


def instances():
    """The desktop programs running from DIR (other sessions may run their own)."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if (open(f"/proc/{pid}/comm").read().strip() == "toothwright-gui"
                    and os.readlink(f"/proc/{pid}/cwd") == DIR):
                found.append(pid)
        except OSError:
            pass
    return found


def screenshot(name):
    time.sleep(1)  # a dialog just mapped may not have drawn itself yet
    with open(f"{DIR}/{name}.xwd", "wb") as f:
        subprocess.run(["xwd", "-root", "-silent"], stdout=f, check=False, timeout=30)


class Reader(threading.Thread):
    """Reads a file over and over; counts the reads that are not a whole document."""

    def __init__(self, path):
        super().__init__(daemon=True)
        self.path, self.stop, self.reads, self.partial = path, False, 0, 0

    def run(self):
        while not self.stop:
            with open(self.path, "rb") as f:
                data = f.read()
            self.reads += 1
            try:
                json.loads(data)
            except ValueError:
                self.partial += 1


def first_life(app_name="gears.tw"):
    p = start(app_name)
    wait_title("gears.tw - Toothwright", "opened")
    app = accessible_app()

    # An edit: a design from a share link, through the import dialog.
    choose(app, "File", "Import", "Share Link…")
    dialog = find(app, lambda n: n.roleName == "dialog" and n.name == "Open a share link",
                  "import dialog")
    text = dialog.child(roleName="text")
    text.text = LINK
    screenshot("import")
    text.grabFocus()
    run("xdotool", "key", "Return")
    wait_title("gears.tw* - Toothwright", "edited")
    keys("ctrl+z")
    wait_title("gears.tw - Toothwright", "undone")
    keys("ctrl+shift+z")
    wait_title("gears.tw* - Toothwright", "redone")

    reader = Reader(f"{DIR}/gears.tw")
    reader.start()
    keys("ctrl+s")
    wait_title("gears.tw - Toothwright", "saved")
    time.sleep(0.3)
    reader.stop = True
    reader.join()
    print("reads", reader.reads, "partial", reader.partial)

    keys("ctrl+z")  # back to the design of before: edited again
    wait_title("gears.tw* - Toothwright", "edited-again")
    keys("ctrl+q")
    find(app, lambda n: n.roleName == "push button" and n.name == "Don't Save", "question")
    screenshot("question")
    press_button(app, "Don't Save")
    print("asked")
    wait_exit(p, "exit")


def second_life():
    p = start()
    wait_title("gears.tw* - Toothwright", "restored")
    app = accessible_app()

    # Every item of the menu table is in the menu bar, under its label, and its
    # action is on the session bus.
    rows = json.load(open(MENU_JSON))
    shown = {n.name for n in app.findChildren(lambda n: n.roleName.endswith("menu item"))}
    acts = actions()
    missing = [r["label"] for r in rows if r["label"] not in shown]
    unexported = [r["id"] for r in rows if r["id"] not in acts]
    print("menu items", len(rows), "missing", len(missing), "unexported", len(unexported))
    if missing or unexported:
        raise SystemExit(f"missing {missing}, unexported {unexported}")

    # Check marks follow the program: Grid flips it; Metric while metric stays.
    before = actions()["set_grid"][1]
    choose(app, "View", "Grid")
    time.sleep(0.5)
    after = actions()["set_grid"][1]
    print("grid", before, after)
    choose(app, "View", "Unit System", "Metric")
    time.sleep(0.5)
    print("metric", actions()["units_metric"][1], actions()["units_imperial"][1])
    run("xdotool", "key", "Escape")

    # A second launch hands its document to this one and ends.
    second = start("other.tw")
    wait_exit(second, "second-exit")
    press_button(app, "Don't Save")
    wait_title("other.tw - Toothwright", "handed-over")
    print("instances", len(instances()))

    # An export through the menu and the native save dialog.
    choose(app, "File", "Export", "SVG – All Gears…")
    time.sleep(1)
    run("xdotool", "key", "ctrl+a")
    run("xdotool", "type", f"{DIR}/drawing.svg")
    run("xdotool", "key", "Return")
    deadline = time.monotonic() + 10
    while not os.path.exists(f"{DIR}/drawing.svg") and time.monotonic() < deadline:
        time.sleep(0.1)
    print("exported", os.path.getsize(f"{DIR}/drawing.svg") if os.path.exists(f"{DIR}/drawing.svg") else 0)

    keys("ctrl+q")
    wait_exit(p, "final-exit")


def main():
    try:
        first_life()
        second_life()
    finally:
        for p in procs:
            if p.poll() is None:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()
                print("killed")
        print("left", len(instances()))


if __name__ == "__main__":
    main()
