#!/usr/bin/env python3
"""Measures the live page in a headless Chromium: page_bench.py [ZORBIX [ROUNDS]]

- latency from the write of a display to the journal that `zorbix --follow ... --serve`
  follows, to the browser's page showing the new map (the next frame after the map is in
  the document), for the sample voyage and for a full universe of 1000 sectors
  (make_universe.py);
- time from a page's opening (the start of its navigation) to the map shown, for the same
  two universes, each on a fresh page;
- memory (resident set) of `zorbix --serve` on the full universe over 10 000 requests of
  every kind, and while 64 clients are connected (60 event streams and 4 clients asking);
- processor time of `zorbix --follow ... --serve` over 30 s while nothing is written and
  8 event streams are connected.

ZORBIX is the program (build/zorbix by default). Each latency is the median, the 90th
percentile and the largest of ROUNDS displays (50 by default), each one a change.
"""

import http.client
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
from browser import Browser, ChromiumPath  # noqa: E402

ZORBIX = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(HERE, "..", "build",
                                                                             "zorbix")
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 50

# Records in the page when each version of the map is first shown: the frame after the
# page has put it in the document.
ShownProbe = """
window.zorbixShown = {};
new MutationObserver(() => {
  const version = document.documentElement.dataset.version;
  if (version !== undefined && !(version in window.zorbixShown)) {
    window.zorbixShown[version] = null;
    requestAnimationFrame(() => setTimeout(() => {
      window.zorbixShown[version] = { at: Date.now(), sinceOpening: performance.now() };
    }, 0));
  }
}).observe(document, { attributes: true, subtree: true, attributeFilter: ["data-version"] });
"""


def display(sector, warps, planet=""):
    planet_line = f"Planets : {planet}\r\n" if planet else ""
    return (f"Sector  : {sector}\r\n{planet_line}Warps   : "
            + " - ".join(str(w) for w in warps) + "\r\n").encode()


def append(path, data):
    with open(path, "ab", buffering=0) as journal:
        journal.write(data)


class Served:
    """A run of zorbix that serves the page, on a free port."""

    def __init__(self, arguments, folder):
        self.process = subprocess.Popen(
            [ZORBIX] + arguments, cwd=folder, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT, env=dict(os.environ, ZORBIX_MAP="none"))
        self.port = None
        seen = b""
        while True:
            line = self.process.stdout.readline()
            if not line:
                raise RuntimeError("zorbix ended: " + seen.decode(errors="replace"))
            seen += line
            found = re.match(rb"Serving the map at http://127\.0\.0\.1:(\d+)/", line)
            if found:
                self.port = int(found.group(1))
            if self.port and (b"Done." in line or b"Loading Universe" in line):
                break
        # What the run writes later is read and dropped, so that it never waits on the pipe.
        threading.Thread(target=self.process.stdout.read, daemon=True).start()
        self.url = f"http://127.0.0.1:{self.port}/"

    def resident(self):
        with open(f"/proc/{self.process.pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def end(self):
        self.process.stdin.write(b"\n")
        self.process.stdin.close()
        self.process.wait(timeout=30)


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def first_show(browser, url, pages=10):
    times = []
    for _ in range(pages):
        target = browser.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = browser.call("Target.attachToTarget", {"targetId": target, "flatten": True})[
            "sessionId"]
        browser.call("Page.enable", session=session)
        browser.call("Runtime.enable", session=session)
        browser.call("Page.addScriptToEvaluateOnNewDocument", {"source": ShownProbe},
                     session=session)
        browser.call("Page.navigate", {"url": url}, session=session)
        end = time.monotonic() + 20
        shown = None
        while time.monotonic() < end and shown is None:
            answer = browser.call("Runtime.evaluate", {
                "expression": "(() => { const s = window.zorbixShown || {}; "
                              "const v = Object.values(s).find((x) => x); "
                              "return v ? v.sinceOpening : null; })()",
                "returnByValue": True}, session=session)
            shown = answer["result"].get("value")
            browser.pump(0.01)
        browser.call("Target.closeTarget", {"targetId": target})
        if shown is not None:
            times.append(shown / 1000)
    return times


def latency(browser, served, journal, sectors):
    page = browser.open(served.url)
    page.call("Runtime.evaluate", {"expression": ShownProbe})
    page.wait_for("document.documentElement.dataset.version !== undefined", 20)
    times = []
    for sector, warps, planet in sectors:
        before = int(page.evaluate("document.documentElement.dataset.version"))
        written = time.time() * 1000
        append(journal, display(sector, warps, planet))
        if not page.wait_for(
                f"Object.keys(window.zorbixShown).some((v) => Number(v) > {before} && "
                f"window.zorbixShown[v] !== null)", 10, step=0.002):
            print(f"  sector {sector}: not shown within 10 s")
            continue
        at = page.evaluate(f"Object.entries(window.zorbixShown).filter(([v, x]) => "
                           f"Number(v) > {before} && x).map(([v, x]) => x.at).sort()[0]")
        times.append((at - written) / 1000)
        time.sleep(0.05)
    return times


def report(name, times):
    if not times:
        print(f"{name}: nothing measured")
        return
    print(f"{name}: median {statistics.median(times) * 1000:.1f} ms, "
          f"90th percentile {percentile(times, 0.9) * 1000:.1f} ms, "
          f"largest {max(times) * 1000:.1f} ms ({len(times)} rounds)")


def request(port, method, path):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    connection.request(method, path, headers={"Host": "localhost"})
    answer = connection.getresponse()
    answer.read()
    connection.close()
    return answer.status


def memory(folder):
    served = Served(["--serve", "0", "full.Unv"], folder)
    kinds = [("GET", "/"), ("GET", "/zorbix.js"), ("GET", "/map.svg"), ("GET", "/universe.json"),
             ("HEAD", "/events"), ("GET", "/nowhere"), ("POST", "/"), ("GET", "/zorbix.css"),
             ("GET", "/query?nearest=ore&from=12&limit=3"), ("GET", "/query?routes=equip,org")]
    request(served.port, "GET", "/map.svg")
    figures = [("at the start", served.resident())]
    for count in range(1, 10001):
        method, path = kinds[count % len(kinds)]
        request(served.port, method, path)
        if count in (1000, 5000, 10000):
            figures.append((f"after {count} requests", served.resident()))
    streams = []
    for _ in range(60):
        stream = socket.create_connection(("127.0.0.1", served.port))
        stream.sendall(b"GET /events HTTP/1.1\r\nHost: localhost\r\n\r\n")
        streams.append(stream)
    time.sleep(0.5)
    figures.append(("with 60 event streams", served.resident()))
    done = []

    def ask():
        for count in range(500):
            method, path = kinds[count % len(kinds)]
            try:
                request(served.port, method, path)
            except OSError:
                pass
        done.append(1)

    askers = [threading.Thread(target=ask) for _ in range(4)]
    for asker in askers:
        asker.start()
    for asker in askers:
        asker.join()
    figures.append(("with 60 streams, after 4 clients asked 2000 times", served.resident()))
    for stream in streams:
        stream.close()
    time.sleep(0.5)
    figures.append(("the streams closed", served.resident()))
    served.end()
    for name, kilobytes in figures:
        print(f"  resident {name}: {kilobytes} KB")


def processor_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def idle(folder):
    served = Served(["--follow", "sample.Unv", "sample.log", "--serve", "0"], folder)
    streams = []
    for _ in range(8):
        stream = socket.create_connection(("127.0.0.1", served.port))
        stream.sendall(b"GET /events HTTP/1.1\r\nHost: localhost\r\n\r\n")
        streams.append(stream)
    time.sleep(1)
    before = processor_seconds(served.process.pid)
    time.sleep(30)
    used = processor_seconds(served.process.pid) - before
    for stream in streams:
        stream.close()
    served.end()
    print(f"processor time over 30 s idle with 8 event streams: {used * 1000:.0f} ms")


def main():
    if ChromiumPath() is None:
        print("chromium is not installed")
        return 1
    folder = tempfile.mkdtemp(prefix="zorbix-page-bench-")
    try:
        samples = os.path.join(HERE, "..", "samples")
        shutil.copy(os.path.join(samples, "sample.Zbx"), os.path.join(folder, "sample.log"))
        subprocess.run([sys.executable, os.path.join(HERE, "make_universe.py"),
                        os.path.join(folder, "full.Unv")], check=True)
        shutil.copy(os.path.join(folder, "full.Unv"), os.path.join(folder, "followed.Unv"))
        open(os.path.join(folder, "full.log"), "wb").close()
        cases = [
            # New sectors in a row beyond the sample's last, each joined to the one before.
            ("sample voyage (300 sectors)", ["--follow", "sample.Unv", "sample.log"],
             "sample.log", [(300 + k, [300 + k - 1, 300 + k + 1], "") for k in range(ROUNDS)]),
            # A planet of a new name for a sector of the full universe each time.
            ("full universe (1000 sectors)", ["--follow", "followed.Unv", "full.log"],
             "full.log", [(1 + 7 * k, [(1 + 7 * k) % 1000 + 1], f"Moon {k}")
                          for k in range(ROUNDS)]),
        ]
        with Browser() as browser:
            for name, arguments, journal, sectors in cases:
                served = Served(arguments + ["--serve", "0"], folder)
                report(f"{name}, opened to shown", first_show(browser, served.url))
                report(f"{name}, written to shown",
                       latency(browser, served, os.path.join(folder, journal), sectors))
                served.end()
        print("memory of --serve on the full universe:")
        memory(folder)
        idle(folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
