#!/usr/bin/python3
"""Edits the rows of several object types through the panel, as a person would.

Run inside xvfb-run and dbus-run-session, with HOME and the XDG folders set to
temporary ones:
    rows_session.py TOOL DOCUMENT OUTDIR

The document holds a driver gear #1, a spur gear #2 meshing with it and a
planetary set #3 on its axle whose ring is the output. Prints one `key value`
line per finding; the program is killed on every way out.
"""
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from panel_session import obj, objects, start_panel, store_doc, wait_doc  # noqa: E402
from session import kill_leftover, run, screenshot  # noqa: E402

def main():
    tool, document, outdir = sys.argv[1:4]
    proc, app, frame = start_panel(document)
    try:

        def find(role, name=None, prefix=None, within=None):
            return (within or frame).findChild(
                lambda n: n.roleName == role and (name is None or n.name == name)
                and (prefix is None or n.name.startswith(prefix)) and n.showing, retry=True)

        def on_screen(role, name=None, prefix=None, within=None):
            """Like find, scrolling the panel down until the control is on the screen."""
            for _ in range(12):
                node = (within or frame).findChild(
                    lambda n: n.roleName == role and (name is None or n.name == name)
                    and (prefix is None or n.name.startswith(prefix)) and n.showing,
                    retry=False, requireResult=False)
                if node:
                    return node
                run("xdotool", "mousemove", "180", "600", "click", "--repeat", "3", "5")
                time.sleep(0.4)
            raise SystemExit(f"{name or prefix}: never on the screen")

        def click(node):
            (x, y), (w, h) = node.position, node.size
            run("xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "1")
            run("xdotool", "mousemove", "1390", "890")
            time.sleep(0.4)

        def key(*keys):
            run("xdotool", "key", *keys)
            time.sleep(0.3)

        def type_into(name, text):
            # Focus through the accessibility tree: the field may lie below the panel's visible part.
            on_screen("text", name).grabFocus()
            time.sleep(0.3)
            key("ctrl+a")
            run("xdotool", "type", "--delay", "20", text)
            key("Return")

        def select(oid):
            run("xdotool", "mousemove", "180", "400", "click", "--repeat", "30", "4")  # back to the top
            click(on_screen("list item", prefix=f"#{oid} -"))
            wait_doc(f"select {oid}", lambda d: d.get("selectedId") == oid)

        stage = frame.findChildren(lambda n: n.roleName == "drawing area" and n.showing)[-1]
        (sx, sy), (sw, sh) = stage.position, stage.size

        def stage_pixels(name):
            _, _, p = screenshot(os.path.join(outdir, name))
            return [row[sx + 10: sx + sw - 10] for row in p[sy + 60: sy + sh - 40]]

        # Freeze the animation so that pictures compare.
        click(find("push button", "Freeze"))
        # A while after a change the panel makes the rows of each type in the
        # document ahead: the planetary set's rows edited at the end are those.
        time.sleep(1.5)

        # A spur gear becomes an internal gear; teeth below its minimum are clamped.
        select(2)
        # Every button of the gear's rows lies inside the panel, left of the stage.
        late = [b.name for b in frame.findChildren(lambda n: n.roleName == "push button" and n.showing)
                if b.position[0] < sx < b.position[0] + b.size[0]]
        print("rows fit" if not late else "rows past the panel: " + ", ".join(late))
        click(find("toggle button", "Internal Gear"))
        wait_doc("internal", lambda d: obj(d, 2)["type"] == "internal")
        type_into("Number of teeth (N)", "5")
        doc = wait_doc("clamped", lambda d: obj(d, 2)["N"] != 5 and obj(d, 2)["N"] < 30)
        print("internal teeth", obj(doc, 2)["N"])

        # Six screw holes on a bolt circle past the teeth: the warning note shows.
        select(1)
        print("step screws", flush=True)
        type_into("Number of holes", "6")
        wait_doc("six screws", lambda d: obj(d, 1)["screws"]["count"] == 6)
        print("step radius", flush=True)
        type_into("Bolt circle radius", "40")
        wait_doc("radius", lambda d: obj(d, 1)["screws"]["r"] == 40)
        # A field low in the panel edited by a click: its entry comes in the
        # drawn value's place and the panel stays where it was scrolled to.
        field = on_screen("text", "Hole diameter")
        placed = field.position
        click(field)
        key("ctrl+a")
        run("xdotool", "type", "--delay", "20", "4")
        key("Return")
        wait_doc("screw hole 4", lambda d: obj(d, 1)["screws"]["d"] == 4)
        shown = find("text", "Hole diameter")
        print("field in place", "yes" if abs(shown.position[1] - placed[1]) <= 2 and shown.focused
              else f"moved {placed} -> {shown.position} focused {shown.focused}")
        # A stepper is a push button with a click action for assistive tools.
        find("push button", "Hole diameter up").doActionNamed("click")
        doc = wait_doc("stepper action", lambda d: obj(d, 1)["screws"]["d"] > 4)
        print("stepper action", obj(doc, 1)["screws"]["d"])
        # The name row is drawn too until an assistive tool gives it the focus.
        type_into("Name (optional)", "Driver")
        doc = wait_doc("name", lambda d: obj(d, 1).get("name") == "Driver")
        print("name row", obj(doc, 1).get("name"))
        print("step warning", flush=True)
        warn = on_screen("label", prefix="These holes don't fit")
        print("screws dropped", "warned" if warn.showing else "quiet")

        # A 20 mm keyway bore on the driver: the drawing changes, the document and the export have it.
        type_into("Diameter", "20")
        wait_doc("bore 20", lambda d: obj(d, 1)["hole"].get("d") == 20)
        time.sleep(0.5)
        round_pixels = stage_pixels("round.xwd")
        types = find("combo box", "Type")
        keyway = types.findChild(lambda n: n.roleName == "menu item" and n.name == "Keyway (DIN 6885)", retry=True)
        keyway.doActionNamed("click")
        doc = wait_doc("keyway", lambda d: obj(d, 1)["hole"].get("type") == "keyway")
        time.sleep(0.5)
        print("keyway hole", obj(doc, 1)["hole"]["type"], obj(doc, 1)["hole"].get("d"))
        print("keyway drawing", "changed" if stage_pixels("keyway.xwd") != round_pixels else "same")
        for name, hole_type in (("keyway", "keyway"), ("round", "round")):
            saved = json.loads(json.dumps(doc))
            obj(saved, 1)["hole"]["type"] = hole_type
            path = os.path.join(outdir, f"{name}.tw")
            with open(path, "w") as f:
                json.dump(saved, f)
            run(tool, "export", path, "-o", os.path.join(outdir, f"{name}.svg"), "--select", "1")
        print("keyway svg", "differs" if open(os.path.join(outdir, "keyway.svg")).read()
              != open(os.path.join(outdir, "round.svg")).read() else "same")

        # The list from the keyboard and the wheel: Up steps back an item, Delete
        # is the list's and removes nothing, the wheel steps on, Space opens the
        # menu. Another hole type has rows of its own: the list is made anew,
        # and is found anew here.
        def focus_list():
            node = find("combo box", "Type")
            node.grabFocus()
            run("xdotool", "mousemove", str(sx + sw // 2), str(sy + sh // 2))
            time.sleep(0.3)
            return node

        focus_list()
        key("Up")
        wait_doc("list up", lambda d: obj(d, 1)["hole"].get("type") == "doubleD")
        time.sleep(0.5)
        # Up gave the hole other rows: the new list still has the keyboard.
        print("list focus", "kept" if find("combo box", "Type").focused else "lost")
        types = focus_list()
        key("Delete")
        time.sleep(0.5)
        (lx, ly), (lw, lh) = types.position, types.size
        run("xdotool", "mousemove", str(lx + lw // 2), str(ly + lh // 2), "click", "5")
        doc = wait_doc("list wheel", lambda d: obj(d, 1)["hole"].get("type") == "keyway")
        print("list keys", "kept" if any(o["id"] == 1 for o in objects(doc)) else "removed")
        time.sleep(0.5)
        types = focus_list()
        key("space")
        hex_item = types.findChild(lambda n: n.roleName == "menu item" and n.name == "Hex", retry=True)
        print("list menu", "open" if hex_item.showing else "closed")
        key("Escape")

        # The planetary set's carrier becomes the output: the info box's ratio follows.
        print("step planetary", flush=True)
        select(3)
        click(find("toggle button", "Info"))  # the list has the keyboard focus, so not the key I

        def ratio():
            # The value sits to the right of its term, on the same line of the grid.
            term = find("label", "Output / input")
            (tx, ty) = term.position
            cells = [c for c in term.parent.children
                     if c.roleName == "label" and abs(c.position[1] - ty) < 4 and c.position[0] > tx]
            return cells[0].name if cells else "(none)"

        before = ratio()
        carrier = on_screen("label", "Planet Carrier:")
        find("toggle button", "Output", within=carrier.parent).doActionNamed("click")
        wait_doc("carrier output", lambda d: obj(d, 3)["roles"]["carrier"] == "output")
        deadline = time.monotonic() + 5
        after = ratio()
        while after == before and time.monotonic() < deadline:
            time.sleep(0.2)
            after = ratio()
        print("ratio before", before)
        print("ratio after", after)
        run("import", "-window", "root", os.path.join(outdir, "rows.png"))
        print("stored", "ok" if store_doc() else "none")
    finally:
        kill_leftover(proc)


if __name__ == "__main__":
    main()
