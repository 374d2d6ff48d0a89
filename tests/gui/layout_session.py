#!/usr/bin/python3
"""Cut sheets from the desktop program's menu, and the Info Box check item.

Run inside xvfb-run and dbus-run-session:
    layout_session.py TOOL DIR

DIR holds gears.tw and receives the program's home, config, data and runtime
folders. Opens gears.tw; shows and hides the info box from the menu and with
the I key, reading the menu's check mark from the session bus; exports a cut
sheet through File · Export · Cut Sheet – SVG… with a sheet of 300 × 200 mm
and a gap of 3 mm into DIR/sheet.svg; asks again for a sheet too small for the
gears and reads the message box; quits; starts again and reads the sizes the
dialog offers. Prints one `key value` line per finding; every process it
started is killed on every way out.
"""
import os
import signal
import sys
import time

# The helpers of the shell session, which reads TOOL and DIR (and two
# arguments this session has no use for) as it is imported.
sys.argv = sys.argv[:3] + ["", ""]
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import shell_session as s  # noqa: E402


def spin(dialog, name):
    return s.find(dialog, lambda n: n.roleName == "spin button" and n.name == name, name)


def set_field(dialog, name, value):
    field = spin(dialog, name)
    field.text = value


def sheet_dialog(app):
    s.choose(app, "File", "Export", "Cut Sheet – SVG…")
    return s.find(app, lambda n: n.roleName == "dialog" and n.name == "Cut Sheet", "sheet dialog")


def info_mark():
    return s.actions()["info"][1]


def first_life():
    p = s.start("gears.tw")
    s.wait_title("gears.tw - Toothwright", "opened")
    app = s.accessible_app()

    # The menu shows and hides the panel's info box; the panel's own key does
    # too, and the menu's mark follows either way.
    print("info-start", info_mark())
    s.choose(app, "View", "Info Box")
    time.sleep(0.5)
    print("info-menu", info_mark())
    s.keys("i")
    time.sleep(0.5)
    print("info-key", info_mark())

    dialog = sheet_dialog(app)
    print("offered", spin(dialog, "Width").text, spin(dialog, "Height").text)
    set_field(dialog, "Width", "300")
    set_field(dialog, "Height", "200")
    set_field(dialog, "Gap", "3")
    s.screenshot("sheet-dialog")
    s.press_button(dialog, "Export…")
    time.sleep(1)  # the save dialog
    s.run("xdotool", "key", "ctrl+a")
    s.run("xdotool", "type", f"{s.DIR}/sheet.svg")
    s.run("xdotool", "key", "Return")
    deadline = time.monotonic() + 10
    while not os.path.exists(f"{s.DIR}/sheet.svg") and time.monotonic() < deadline:
        time.sleep(0.1)
    print("exported", os.path.exists(f"{s.DIR}/sheet.svg"))

    # A sheet too small for the gears: a message box says so; no save dialog.
    dialog = sheet_dialog(app)
    print("offered-again", spin(dialog, "Width").text, spin(dialog, "Height").text,
          spin(dialog, "Gap").text)
    set_field(dialog, "Width", "40")
    set_field(dialog, "Height", "30")
    s.press_button(dialog, "Export…")
    box = s.find(app, lambda n: n.roleName == "alert" or (n.roleName == "dialog" and n.name == "Export"),
                 "message box")
    texts = [n.name for n in box.findChildren(lambda n: n.roleName == "label")]
    print("refused", " | ".join(t for t in texts if "fit" in t))
    s.screenshot("refused")
    s.press_button(box, "OK")
    s.keys("ctrl+q")
    s.wait_exit(p, "exit")


def second_life():
    p = s.start("gears.tw")
    s.wait_title("gears.tw - Toothwright", "reopened")
    app = s.accessible_app()
    dialog = sheet_dialog(app)
    print("remembered", spin(dialog, "Width").text, spin(dialog, "Height").text,
          spin(dialog, "Gap").text)
    s.press_button(dialog, "Cancel")
    s.keys("ctrl+q")
    s.wait_exit(p, "final-exit")


def main():
    try:
        first_life()
        second_life()
    finally:
        for p in s.procs:
            if p.poll() is None:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()
                print("killed")
        print("left", len(s.instances()))


if __name__ == "__main__":
    main()
