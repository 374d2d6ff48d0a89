#!/usr/bin/python3
"""Edits a design through the properties panel, as a person would.

Run inside xvfb-run and dbus-run-session, with HOME and the XDG folders set to
temporary ones:
    panel_session.py TOOL DOCUMENT OUTDIR EXPECTED

EXPECTED is a JSON file with the text to type as a bad expression ("bad"),
the parser's message for it ("message") and the tooltip of the refused rack
button on the root ("refused").

Finds the controls through the accessibility tree (dogtail), clicks and types
with xdotool, and reads what happened from the autosaved document (through
`toothwright report`), the stage's heads-up line, screenshots and the
controls' tooltips. Prints one `key value` line per finding; exits non-zero on
a failure. The program is killed on every way out, so nothing is left behind.
"""
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from session import kill_leftover, near, run, screenshot  # noqa: E402

GUI = os.path.join(os.path.dirname(sys.argv[1]), "toothwright-gui")


def store_doc():
    path = os.path.join(os.environ["XDG_CONFIG_HOME"], "toothwright", "store.json")
    try:
        with open(path) as f:
            return json.loads(json.load(f)["tw3.document"])
    except (OSError, ValueError, KeyError):
        return None


def wait_doc(what, test, timeout=8):
    """The autosaved document once `test` holds for it."""
    deadline = time.monotonic() + timeout
    doc = None
    while time.monotonic() < deadline:
        doc = store_doc()
        if doc is not None and test(doc):
            return doc
        time.sleep(0.1)
    shown = {k: {f: o.get(f) for f in ("N", "module")} for k, o in (doc or {}).get("objects", {}).items()} \
        if doc and isinstance(doc.get("objects"), dict) else None
    raise SystemExit(f"{what}: the autosaved document never showed it ({shown})")


def obj(doc, oid):
    return next(o for o in doc["objects"] if o["id"] == oid) if isinstance(doc["objects"], list) \
        else doc["objects"][str(oid)]


def objects(doc):
    objs = doc["objects"]
    return objs if isinstance(objs, list) else list(objs.values())


def report(tool, doc, outdir):
    path = os.path.join(outdir, "autosaved.tw")
    with open(path, "w") as f:
        json.dump(doc, f)
    return json.loads(run(tool, "report", path, "--json"))


def subtree(doc, root):
    ids = {root}
    grew = True
    while grew:
        grew = False
        for o in objects(doc):
            if o.get("parentId") in ids and o["id"] not in ids:
                ids.add(o["id"])
                grew = True
    return ids


def start_panel(document):
    """Starts the desktop program on `document` and finds its window through the
    accessibility tree: (process, application, frame)."""
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
    proc = subprocess.Popen([GUI, document], env=env, start_new_session=True)
    try:
        win = run("xdotool", "search", "--sync", "--onlyvisible", "--name", "Toothwright").split()[0]
        run("xdotool", "windowfocus", "--sync", win)
        # dogtail asks for this before it talks to the accessibility bus.
        os.environ["GTK_MODULES"] = "gail:atk-bridge"
        from dogtail import config, tree
        config.config.searchShowingOnly = False  # every lookup names its control
        config.config.searchCutoffCount = 40
        config.config.logDebugToFile = False
        app = tree.root.application("toothwright-gui")
        return proc, app, app.child(roleName="frame")
    except BaseException:
        kill_leftover(proc)
        raise


def main():
    tool, document, outdir, expected = sys.argv[1:5]
    with open(expected) as f:
        expect = json.load(f)
    bad_text, bad_message, refused_tip = expect["bad"], expect["message"], expect["refused"]
    original = json.load(open(document))
    proc, app, frame = start_panel(document)
    try:

        def find(role, name=None, prefix=None):
            return frame.findChild(
                lambda n: n.roleName == role and (name is None or n.name == name)
                and (prefix is None or n.name.startswith(prefix)), retry=True)

        def click(node):
            (x, y), (w, h) = node.position, node.size
            run("xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "1")
            # Off the panel, so no tooltip covers the next control.
            run("xdotool", "mousemove", "1390", "890")
            time.sleep(0.3)

        def key(*keys):
            run("xdotool", "key", *keys)
            time.sleep(0.3)

        def shown_text(name):
            return frame.findChild(lambda n: n.roleName == "text" and n.name == name and n.showing,
                                   retry=True)

        def type_into(name, text, enter):
            click(shown_text(name))
            key("ctrl+a")
            run("xdotool", "type", "--delay", "20", text)
            key(enter)
            # A field shows its value drawn until it is first edited, then its
            # entry in the same place: the one on the screen now is read.
            return shown_text(name)

        # The stage and its heads-up line live as long as the window: found once.
        stage = frame.findChildren(lambda n: n.roleName == "drawing area" and n.showing)[-1]
        hud_label = stage.parent.findChild(lambda n: n.roleName == "label" and "wheel:" in n.name, retry=True)

        def hud():
            return hud_label.name

        # Select the second gear in the object list.
        click(find("list item", prefix="#2 -"))
        wait_doc("selection", lambda d: d.get("selectedId") == 2)
        print("selected 2")

        # 42 teeth: the document, the report and the stage agree.
        teeth_before = obj(original, 2)["N"]
        type_into("Number of teeth (N)", "42", "Return")
        doc = wait_doc("teeth", lambda d: obj(d, 2)["N"] == 42)
        rep = next(o for o in report(tool, doc, outdir)["objects"] if o["id"] == 2)
        g = rep["geometry"]
        print("report teeth", g["totalSegments"] // g["segmentsPerTooth"])
        print("report label", g["label"]["text"])
        deadline = time.monotonic() + 5
        while "#2 42T" not in hud() and time.monotonic() < deadline:
            time.sleep(0.1)
        print("stage hud", hud().replace(" ", "_"))

        # A bad expression: marked, its message as the tooltip, the old text back.
        entry = type_into("Number of teeth (N)", bad_text, "Return")
        time.sleep(0.4)  # the shake is over; the outline stays
        print("bad tooltip", "ok" if entry.description == bad_message else repr(entry.description))
        print("bad text", entry.text)
        (x, y), (w, h) = entry.position, entry.size
        _, _, pixels = screenshot(os.path.join(outdir, "bad.xwd"))
        warning = (0xf5, 0xb3, 0x01)
        outline = sum(1 for yy in range(y - 2, y + h + 2) for xx in range(x - 5, x + w + 5)
                      if near(pixels[yy][xx], warning, 8))
        print("bad outline", outline)
        doc = store_doc()
        print("bad document teeth", obj(doc, 2)["N"])

        # Shift+Enter on the pitch diameter changes the module of the whole mesh group.
        type_into("Pitch diameter (D)", "100", "shift+Return")
        doc = wait_doc("module", lambda d: abs(obj(d, 2)["module"] - 100 / 42) < 1e-6)
        print("module parent", round(obj(doc, 1)["module"], 4), "child", round(obj(doc, 2)["module"], 4),
              "teeth", obj(doc, 2)["N"])

        # Undo brings each change back, one at a time.
        module_before = obj(original, 2)["module"]
        key("ctrl+z")
        doc = wait_doc("first undo", lambda d: abs(obj(d, 2)["module"] - module_before) < 1e-9)
        print("undo module", obj(doc, 2)["module"], "teeth", obj(doc, 2)["N"])
        key("ctrl+z")
        doc = wait_doc("second undo", lambda d: obj(d, 2)["N"] == teeth_before)
        print("undo teeth", obj(doc, 2)["N"])

        # Space stops and starts the animation (Escape first leaves the field).
        key("Escape")
        (sx, sy), (sw, sh) = stage.position, stage.size

        def stage_pixels(name):
            _, _, p = screenshot(os.path.join(outdir, name))
            return [row[sx + 10: sx + sw - 10: 3] for row in p[sy + 60: sy + sh - 40: 3]]

        key("space")
        # The animation eases to a stop: the speed falls as e^(-t/0.35 s) and
        # snaps to 0 below 0.001, after ln(1000)·0.35 s ≈ 2.4 s.
        time.sleep(3)
        a, b = stage_pixels("s1.xwd"), (time.sleep(0.8), stage_pixels("s2.xwd"))[1]
        print("stopped", "still" if a == b else "moving")
        key("space")
        time.sleep(1.5)
        a, b = stage_pixels("s3.xwd"), (time.sleep(0.8), stage_pixels("s4.xwd"))[1]
        print("started", "still" if a == b else "moving")

        # Delete removes the selected object and everything below it.
        wait_doc("still selected", lambda d: d.get("selectedId") == 2)
        gone = subtree(original, 2)
        key("Delete")
        doc = wait_doc("delete", lambda d: len(objects(d)) == len(objects(original)) - len(gone))
        left = {o["id"] for o in objects(doc)}
        print("deleted", "ok" if not (left & gone) else sorted(left & gone), "left", len(left))

        # Escape clears the selection.
        if doc.get("selectedId") != 1:
            click(find("list item", prefix="#1 -"))
        wait_doc("select root", lambda d: d.get("selectedId") == 1)
        key("Escape")
        doc = wait_doc("clear", lambda d: d.get("selectedId") is None)
        print("escape cleared")

        # A refused type change explains itself on its button.
        click(find("list item", prefix="#1 -"))
        wait_doc("select root again", lambda d: d.get("selectedId") == 1)
        rack = find("toggle button", "Rack Gear")
        print("refused tooltip", "ok" if rack.description == refused_tip else repr(rack.description))
        print("refused enabled", rack.sensitive)
        run("import", "-window", "root", os.path.join(outdir, "panel.png"))

        key("ctrl+q")
        # The design was edited: quitting asks first, and this session keeps nothing.
        app.findChild(lambda n: n.roleName == "push button" and n.name == "Don't Save",
                      retry=True).click()
        code = proc.wait(timeout=15)
        print("exit", code)
    finally:
        kill_leftover(proc)


if __name__ == "__main__":
    main()
