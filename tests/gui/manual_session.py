"""The manual in the real program, as a person uses it: H shows the manual
sheet over the stage, a click and Tab reach its links, an outside link goes to
the default browser (a stub desktop handler in the private data folder), a
contents link moves the page, Shift+H opens the manual window, and asking
again raises the same window. The web engine is mapped only once the manual
is shown, and every resource the manual loaded was the program's own.
Usage: manual_session.py PROGRAM OUTDIR"""
import os
import signal
import subprocess
import sys
import time

from sandbox import private_env
from session import screenshot, near


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True,
                          timeout=60).stdout.strip()


def windows(name):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name],
                           capture_output=True, text=True, timeout=30).stdout.split()
    return found


def mapped_webkit(pid):
    with open(f"/proc/{pid}/maps") as f:
        return "libwebkit2gtk" in f.read()


def stub_browser(env, outdir):
    """A desktop handler for http and https that writes the address it was given."""
    seen = os.path.join(outdir, "browser.txt")
    script = os.path.join(outdir, "stub-browser")
    with open(script, "w") as f:
        f.write(f"#!/bin/sh\necho \"$1\" >> '{seen}'\n")
    os.chmod(script, 0o755)
    apps = os.path.join(env["XDG_DATA_HOME"], "applications")
    os.makedirs(apps, exist_ok=True)
    with open(os.path.join(apps, "tw-stub-browser.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Stub browser\n"
                f"Exec={script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
    with open(os.path.join(env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\nx-scheme-handler/http=tw-stub-browser.desktop\n"
                "x-scheme-handler/https=tw-stub-browser.desktop\n")
    env["BROWSER"] = script
    return seen


def wait_for(what, test, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = test()
        if value:
            return value
        time.sleep(0.2)
    raise SystemExit(f"timed out: {what}")


def main():
    program, outdir = sys.argv[1:3]
    env = private_env(outdir, G_MESSAGES_DEBUG="toothwright-manual")
    seen = stub_browser(env, outdir)
    log = open(os.path.join(outdir, "program.log"), "w")
    proc = subprocess.Popen([program], env=env, stdout=log, stderr=subprocess.STDOUT,
                            start_new_session=True)
    try:
        win = run("xdotool", "search", "--sync", "--onlyvisible", "--name", "Toothwright").split()[0]
        geo = dict(line.split("=") for line in
                   run("xdotool", "getwindowgeometry", "--shell", win).splitlines())
        x, y, w, h = (int(geo[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
        time.sleep(1)
        print("webkit at start", mapped_webkit(proc.pid))
        if mapped_webkit(proc.pid):
            raise SystemExit("the web engine was loaded before the manual was shown")

        # The sheet: its page is drawn in the embedded blueprint colour.
        spot = (x + w - 16 - 300, y + h // 2)
        run("xdotool", "windowfocus", "--sync", win)
        run("xdotool", "key", "h")
        wait_for("the manual sheet", lambda: near(
            screenshot(os.path.join(outdir, "sheet.xwd"))[2][spot[1]][spot[0]], (0, 45, 74)))
        time.sleep(1)
        run("import", "-window", "root", os.path.join(outdir, "sheet.png"))
        print("sheet shown; webkit", mapped_webkit(proc.pid))
        box = (x + w - 16 - 420, y + 120, x + w - 16, y + h - 60)

        def region():
            _, _, px = screenshot(os.path.join(outdir, "region.xwd"))
            return [row[box[0]:box[2]] for row in px[box[1]:box[3]]]

        # A click on the page's left margin gives it the focus; the first Tab
        # reaches the link to the program's home, the second the first chapter.
        run("xdotool", "mousemove", str(x + w - 16 - 416), str(y + h - 90), "click", "1")
        run("xdotool", "key", "Tab", "Return")
        wait_for("the browser", lambda: os.path.exists(seen) and open(seen).read().strip())
        print("browser got", open(seen).read().strip())
        before = region()
        run("xdotool", "key", "Tab", "Return")
        wait_for("the page to move", lambda: region() != before)
        run("import", "-window", "root", os.path.join(outdir, "chapter.png"))
        print("contents link moved the page")

        # Shift+H: the sheet hides, then the manual opens in its own window, once.
        run("xdotool", "windowfocus", "--sync", win)
        run("xdotool", "key", "h")
        wait_for("the sheet to hide", lambda: not near(
            screenshot(os.path.join(outdir, "hidden.xwd"))[2][spot[1]][spot[0]], (0, 45, 74)))
        run("xdotool", "key", "shift+h")
        wait_for("the manual window", lambda: windows("^Toothwright Manual$"))
        # Its own page, not the embedded one, loaded with every file it needs.
        page = "toothwright://manual/help.html?theme=blueprint"
        wait_for("the manual window's page", lambda: all(
            f"resource {page[:page.index('help.html')]}{name}" in open(log.name).read()
            for name in ("help.html?theme=blueprint\n", "help.min.css", "help/holes.svg")))
        time.sleep(2)
        run("import", "-window", "root", os.path.join(outdir, "window.png"))
        run("xdotool", "windowfocus", "--sync", win)
        run("xdotool", "key", "shift+h")
        time.sleep(1.5)
        count = len(windows("^Toothwright Manual$"))
        print("manual windows", count)
        if count != 1:
            raise SystemExit(f"{count} manual windows")

        run("xdotool", "windowfocus", "--sync", win)
        run("xdotool", "key", "ctrl+q")
        print("exit", proc.wait(timeout=20))
    finally:
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
            print("killed")
        log.close()
    text = open(os.path.join(outdir, "program.log")).read()
    resources = [l.split(": resource ", 1)[1] for l in text.splitlines() if ": resource " in l]
    foreign = [r for r in resources if not r.startswith(("toothwright://manual/", "data:", "about:"))]
    print("resources", len(resources), "foreign", foreign)
    if not resources or foreign:
        raise SystemExit("the manual loaded from elsewhere")
    if open(seen).read().split()[0] != "https://toothwright.org/":
        raise SystemExit("the browser got another address")
    print("ok")


if __name__ == "__main__":
    main()
