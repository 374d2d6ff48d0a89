"""Runs tw_manual_probe under a private environment with a web server of its
own on the loopback address, and judges what the probe printed: the manual
loads in its theme with its style sheet and every figure, a contents link
moves within the page, outside addresses go to the browser and not into the
view, the local server and local files never load, windows asked for by
script are never made, and no request the page made reached the network.
Usage: manual_probe.py PROBE MODULE OUTDIR"""
import http.server
import os
import subprocess
import sys
import threading

from sandbox import private_env

hits = []


class Counter(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        hits.append(self.path)
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.end_headers()
        self.wfile.write(b"<p>a local page</p>")

    def log_message(self, *args):
        pass


def main():
    probe, module, outdir = sys.argv[1:4]
    server = http.server.HTTPServer(("127.0.0.1", 0), Counter)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    local = f"http://127.0.0.1:{server.server_port}/"
    env = private_env(outdir, G_MESSAGES_DEBUG="toothwright-manual")
    proc = subprocess.run([probe, module, "dark", local], env=env, capture_output=True,
                          text=True, timeout=120)
    server.shutdown()
    out = proc.stdout.splitlines()
    sys.stdout.write("\n".join(l for l in proc.stdout.splitlines() if "-DEBUG" not in l) + "\n")
    failures = []

    def check(ok, what):
        if not ok:
            failures.append(what)

    def line(prefix):
        return next((l[len(prefix):] for l in out if l.startswith(prefix)), None)

    page = "toothwright://manual/help.html?theme=dark"
    check(proc.returncode == 0 and "done" in out, f"probe ended with {proc.returncode}")
    check(line("uri loaded ") == page, "the manual did not load")
    check("theme-dark" in (line("classes ") or ""), "the page did not take the theme")
    check((line("style-sheet ") or "0") not in ("0", "false"), "the style sheet did not apply")
    check(line("retheme ") == "theme-light", f"after a theme change: {line('retheme ')}")
    check(line("retheme-unknown ") == "theme-blueprint", f"after an unknown theme: {line('retheme-unknown ')}")
    figures = (line("figures ") or "0/0").split("/")
    check(figures[0] == figures[1] and int(figures[1]) >= 7, f"figures shown: {line('figures ')}")
    contents = line("uri contents ") or ""
    check(contents.startswith(page + "#"), f"a contents link went to {contents}")
    check(line("scrolled ") == "true", "the contents link did not move the page")
    opened = [l[len("open-url "):] for l in out if l.startswith("open-url ")]
    check(any(u.startswith("https://") and "example.org/opened" not in u for u in opened),
          "the outside link did not reach the browser")
    check(line("uri outside-link ") == contents, "the outside link loaded into the view")
    check(line("uri local-server ") == contents, "the local server's page loaded")
    check(line("uri local-file ") == contents, "a local file loaded")
    check(line("uri end ") == contents, "the view left the manual")
    check(not any(u.startswith("file:") for u in opened), "a local file went to the browser")
    check("open-manual-window" in out, "window.open on the manual did not ask for the manual window")
    check("https://example.org/opened" in opened, "window.open on an outside page did not go to the browser")
    # Nothing the page asked for reached the local server, and every resource
    # the view loaded was one of the program's own.
    check(hits == [], f"the local server was reached: {hits}")
    # GLib writes debug messages to standard output or error, depending on its version.
    logged = (proc.stdout + "\n" + proc.stderr).splitlines()
    resources = [l.split(": resource ", 1)[1] for l in logged if ": resource " in l]
    check(len(resources) >= 9, f"only {len(resources)} resources logged")
    foreign = [r for r in resources if not r.startswith(("toothwright://manual/", "data:", "about:"))]
    check(foreign == [], f"resources from elsewhere: {foreign}")
    for f in failures:
        print("FAIL", f)
    if failures:
        sys.stderr.write(proc.stderr[-4000:])
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()
