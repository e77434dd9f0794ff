#!/usr/bin/env python3
"""The live page in a real browser: a headless Chromium opens the page that a running
`zorbix --follow ... --serve` serves, and the checks below use it as a player would.

    tests/live_page_browser.py URL JOURNAL SCREENSHOTS
    tests/live_page_browser.py --lost URL PID ZORBIX FOLDER SCREENSHOTS

URL is the page, JOURNAL the journal that the run follows (a display is appended to it) and
SCREENSHOTS a folder for the pictures taken on the way. With --lost, the run of process PID
(`zorbix --serve PORT sample.Unv` in FOLDER) is ended while the page is open and the
program ZORBIX started again in its place. Prints "ok NAME" or "FAIL NAME: WHY" for each
check and ends with status 1 when one failed, 3 when the browser is missing.
"""

import json
import os
import re
import signal
import socket
import subprocess
import sys
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import Browser, BrowserError, ChromiumPath  # noqa: E402

failures = []


def Check(name, passed, why=""):
    if passed:
        print(f"ok {name}")
    else:
        print(f"FAIL {name}: {why}")
        failures.append(name)


def Fetch(url):
    """The JSON document at the address; an answer that is not one is a failed check."""
    try:
        with urllib.request.urlopen(url, timeout=10) as answer:
            return json.loads(answer.read())
    except (OSError, ValueError) as error:
        Check("the program answers " + url, False, str(error))
        return {"results": [], "total": 0}


def Appended(journal, text):
    with open(journal, "ab") as file:
        file.write(text.encode())


# How far the centre of the view lies from the centre of a sector's label, in map units,
# and the view's width.
CentreOffset = """((sector) => {
  const svg = document.querySelector('#map > svg');
  const box = svg.getElementById('sector-' + sector).querySelector('polygon').getBBox();
  const view = svg.viewBox.baseVal;
  return [Math.hypot(view.x + view.width / 2 - (box.x + box.width / 2),
                     view.y + view.height / 2 - (box.y + box.height / 2)), view.width];
})"""


def Refused(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return False
    except OSError:
        return True


def Lost(url, pid, zorbix, folder, screenshots):
    """The stream broken by the end of the program, and taken up again by a new run."""
    port = int(url.rsplit(":", 1)[1].strip("/"))
    os.makedirs(screenshots, exist_ok=True)
    with Browser() as browser:
        page = browser.open(url)
        Check("the map is shown", page.wait_for("document.documentElement.dataset.version"))
        os.kill(pid, signal.SIGTERM)
        end = time.monotonic() + 10
        while time.monotonic() < end and not Refused(port):
            time.sleep(0.05)
        said = page.wait_for("document.getElementById('status').textContent.includes('lost')", 10)
        Check("a lost stream is said", said,
              page.evaluate("document.getElementById('status').textContent"))
        page.screenshot(os.path.join(screenshots, "lost.png"))
        again = subprocess.Popen([zorbix, "--serve", str(port), "sample.Unv"], cwd=folder,
                                 stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        try:
            back = page.wait_for(
                "document.getElementById('status').textContent.startsWith('Live') && "
                "state.version === state.wanted && "
                "document.querySelectorAll('#map g[id^=\"sector-\"]').length > 0", 15)
            Check("the page connects again and shows the map", back,
                  page.evaluate("document.getElementById('status').textContent"))
        finally:
            again.communicate(b"\n", timeout=10)
        browser.pump(0.2)
        # The requests that the outage refused or cut are the browser's own lines of the
        # network; no script error or policy violation may come besides.
        others = [p for p in page.problems if not p.startswith("log error (network)")]
        Check("the page logs no other error", not others, "; ".join(others))
    return 1 if failures else 0


def main():
    if len(sys.argv) == 7 and sys.argv[1] == "--lost":
        if ChromiumPath() is None:
            print("chromium is not installed")
            return 3
        return Lost(sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5], sys.argv[6])
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    url, journal, screenshots = sys.argv[1:]
    if ChromiumPath() is None:
        print("chromium is not installed")
        return 3
    os.makedirs(screenshots, exist_ok=True)
    universe = Fetch(url + "universe.json")
    placed = [s["sector"] for s in universe["sectors"] if s["map"] is not None]
    with Browser() as browser:
        page = browser.open(url)
        shown = page.wait_for("document.querySelectorAll('#map g[id^=\"sector-\"]').length > 0")
        Check("the map is shown", shown)
        labels = page.evaluate(
            "[...document.querySelectorAll('#map g[id^=\"sector-\"]')].map((g) => "
            "[Number(g.id.slice(7)), g.querySelector('text').textContent])"
        )
        numbers = sorted(number for number, _ in labels or [])
        Check("every sector placed has its label", numbers == sorted(placed),
              f"{len(numbers)} labels for {len(placed)} sectors")
        wrong = [(n, t) for n, t in labels or [] if t != str(n)[:3].rjust(3, "0")]
        Check("each label reads its sector", not wrong, str(wrong[:5]))
        # The panels count from the player's sector, the sector of the journal's last
        # display, whether the stream's first event comes before the first map or after it.
        with open(journal, "rb") as file:
            player = re.findall(rb"^Sector  : ([0-9]+)", file.read(), re.MULTILINE)[-1].decode()
        counted = page.wait_for(
            "[...document.querySelectorAll('.from-sector')].every((place) => "
            f"place.textContent === 'sector {player}')", 5)
        Check("the panels count from the player's sector", counted,
              page.evaluate("[...document.querySelectorAll('.from-sector')]"
                            ".map((place) => place.textContent).join(', ')"))
        page.screenshot(os.path.join(screenshots, "opened.png"))
        page.evaluate("window.zorbixNotReloaded = true")

        # The buttons and the wheel zoom, Fit shows the whole picture again.
        width = "document.querySelector('#map > svg').viewBox.baseVal.width"
        fitted = page.evaluate(width)
        page.evaluate("document.getElementById('zoom-in').click()")
        zoomed = page.evaluate(width)
        page.evaluate("document.getElementById('zoom-out').click()")
        unzoomed = page.evaluate(width)
        Check("the buttons zoom in and out", abs(zoomed * 1.5 - fitted) < 0.01 and
              abs(unzoomed - fitted) < 0.01, f"{fitted} {zoomed} {unzoomed}")
        middle = page.evaluate("(() => { const r = document.getElementById('map')"
                               ".getBoundingClientRect(); return [r.x + r.width / 2, "
                               "r.y + r.height / 2]; })()")
        page.mouse("mouseWheel", middle[0], middle[1], delta_y=-400)
        wheeled = page.wait_for(f"{width} < {fitted} * 0.9", 2)
        page.evaluate("document.getElementById('fit').click()")
        Check("the wheel zooms and Fit shows it all", wheeled and
              abs(page.evaluate(width) - fitted) < 0.01)

        # A search by part of a name, in another letter case, centres the first sector found.
        name = "SELNIS"
        found = Fetch(url + "query?find=" + name)
        first = found["results"][0]["sector"] if found["results"] else 0
        page.evaluate("document.getElementById('search').focus()")
        page.type_text(name)
        page.press_enter()
        centred = page.wait_for(f"{CentreOffset}({first})[0] < 1", 5) if first else False
        offset = page.evaluate(f"{CentreOffset}({first})") if first else None
        Check("search centres the sector found by name", centred, f"sector {first}, {offset}")
        page.screenshot(os.path.join(screenshots, "found.png"))

        # The player drags the map until a sector's label is in the middle, and clicks it:
        # the sector is selected, and the panel gives the nearest ports.
        target = placed[len(placed) // 2]
        middle = page.evaluate("(() => { const r = document.getElementById('map')"
                               ".getBoundingClientRect(); return [r.x + r.width / 2, "
                               "r.y + r.height / 2]; })()")
        label = (f"(() => {{ const r = document.getElementById('sector-{target}')"
                 f".querySelector('polygon').getBoundingClientRect(); "
                 f"return [r.x + r.width / 2, r.y + r.height / 2]; }})()")
        start = page.evaluate(label)
        page.mouse("mouseMoved", middle[0], middle[1], button="none", buttons=0)
        page.mouse("mousePressed", middle[0], middle[1])
        for step in range(1, 11):
            page.mouse("mouseMoved", middle[0] + (middle[0] - start[0]) * step / 10,
                       middle[1] + (middle[1] - start[1]) * step / 10)
        page.mouse("mouseReleased", middle[0] * 2 - start[0], middle[1] * 2 - start[1],
                   buttons=0)
        box = page.evaluate(label)
        page.click(box[0], box[1])
        filled = page.wait_for(
            f"document.querySelectorAll('#selected-nearest li').length === 5 && "
            f"document.querySelector('#selected-nearest li').textContent.includes('({target}')",
            5)
        items = page.evaluate(
            "[...document.querySelectorAll('#selected-nearest li')].map((li) => li.textContent)")
        expected = []
        for kind in ("HFS", "Equip", "Org", "Ore", "Other"):
            answer = Fetch(url + f"query?nearest={kind}&from={target}&limit=1")
            result = answer["results"][0] if answer["results"] else None
            expected.append(f"{kind}: " + (
                f"{result['sector']}, {result['jumps']} jump{'' if result['jumps'] == 1 else 's'}"
                f" ({' → '.join(map(str, result['path']))})" if result else "none in reach"))
        title = page.evaluate("document.getElementById('selected-title').textContent")
        Check("a click selects the sector", title == f"Sector {target}", title)
        Check("the panel gives the nearest port of each type", filled and items == expected,
              f"{items} for {expected}")
        page.screenshot(os.path.join(screenshots, "selected.png"))

        # A display appended to the followed journal shows without a reload.
        view = page.evaluate("document.querySelector('#map > svg').getAttribute('viewBox')")
        Appended(journal, "Sector  : 300\r\nWarps   : 291 - 301\r\n")
        came = page.wait_for("document.getElementById('sector-301') !== null", 5)
        Check("a followed display shows on the page", came)
        Check("the page was not reloaded", page.evaluate("window.zorbixNotReloaded === true"))
        kept = page.evaluate("document.querySelector('#map > svg').getAttribute('viewBox')")
        Check("the view is kept", kept == view, f"{view} became {kept}")
        ringed = page.evaluate(
            "(() => { const e = document.querySelector('#map > svg > ellipse'); "
            "const b = document.getElementById('sector-300').querySelector('polygon').getBBox();"
            " return e !== null && Math.abs(e.cx.baseVal.value - (b.x + b.width / 2)) < 1; })()")
        Check("the player's sector is ringed", ringed)
        page.screenshot(os.path.join(screenshots, "followed.png"))

        browser.pump(0.2)
        Check("the page logs no error and no policy violation", not page.problems,
              "; ".join(page.problems))
    return 1 if failures else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except BrowserError as error:
        print(f"FAIL the browser: {error}")
        sys.exit(1)
