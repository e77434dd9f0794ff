"""A headless Chromium driven through its DevTools protocol over a pipe, for the tests and
benchmarks of the live page. No package beyond Python's own library and Debian's chromium.

    with Browser() as browser:
        page = browser.open("http://127.0.0.1:8080/")
        page.evaluate("document.title")

The browser gets a fresh profile folder, talks on file descriptors 3 and 4
(--remote-debugging-pipe), and is ended when the block ends. Every console message, script
exception and policy violation of a page is kept in page.problems.
"""

import json
import os
import shutil
import subprocess
import tempfile
import time


def ChromiumPath():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


class BrowserError(Exception):
    pass


class Page:
    def __init__(self, browser, session):
        self.browser = browser
        self.session = session
        self.problems = []

    def call(self, method, params=None, timeout=30):
        return self.browser.call(method, params, self.session, timeout)

    def evaluate(self, expression, timeout=30):
        """The value of a script expression in the page; a promise is waited for."""
        answer = self.call(
            "Runtime.evaluate",
            {"expression": expression, "returnByValue": True, "awaitPromise": True},
            timeout,
        )
        if "exceptionDetails" in answer:
            details = answer["exceptionDetails"]
            text = details.get("exception", {}).get("description") or details.get("text")
            raise BrowserError(f"{expression!r} threw {text}")
        return answer["result"].get("value")

    def wait_for(self, expression, timeout=10, step=0.01):
        """Waits until the expression is true in the page; gives whether it came in time."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if self.evaluate(expression):
                return True
            self.browser.pump(step)
        return False

    def screenshot(self, path):
        answer = self.call("Page.captureScreenshot", {"format": "png"})
        import base64

        with open(path, "wb") as picture:
            picture.write(base64.b64decode(answer["data"]))

    def mouse(self, kind, x, y, button="left", buttons=1, delta_y=0):
        params = {"type": kind, "x": x, "y": y, "button": button, "buttons": buttons,
                  "clickCount": 1}
        if kind == "mouseWheel":
            params.update({"deltaX": 0, "deltaY": delta_y, "button": "none", "buttons": 0})
        self.call("Input.dispatchMouseEvent", params)

    def click(self, x, y):
        self.mouse("mouseMoved", x, y, button="none", buttons=0)
        self.mouse("mousePressed", x, y)
        self.mouse("mouseReleased", x, y, buttons=0)

    def type_text(self, text):
        self.call("Input.insertText", {"text": text})

    def press_enter(self):
        for kind in ("rawKeyDown", "char", "keyUp"):
            params = {"type": kind, "key": "Enter", "code": "Enter",
                      "windowsVirtualKeyCode": 13, "nativeVirtualKeyCode": 13}
            if kind == "char":
                params["text"] = "\r"
            self.call("Input.dispatchKeyEvent", params)


class Browser:
    def __init__(self, width=1280, height=800):
        self.width = width
        self.height = height
        self.process = None
        self.profile = None
        self.next_id = 0
        self.buffer = b""
        self.events = []
        self.pages = {}

    def __enter__(self):
        path = ChromiumPath()
        if path is None:
            raise BrowserError("chromium is not installed")
        self.profile = tempfile.mkdtemp(prefix="zorbix-browser-")
        to_browser_read, to_browser_write = os.pipe()
        from_browser_read, from_browser_write = os.pipe()
        arguments = [
            path, "--headless", "--disable-gpu", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--user-data-dir=" + self.profile, "--remote-debugging-pipe",
            f"--window-size={self.width},{self.height}", "--hide-scrollbars",
        ]
        if os.geteuid() == 0:
            arguments.append("--no-sandbox")

        def Descriptors():
            # Copied aside first, so that moving one end to 3 or 4 cannot close the other.
            reading = os.dup(to_browser_read)
            writing = os.dup(from_browser_write)
            os.dup2(reading, 3)
            os.dup2(writing, 4)

        self.process = subprocess.Popen(
            arguments + ["about:blank"],
            pass_fds=(3, 4),
            preexec_fn=Descriptors,
            stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        # Descriptors gives the browser's two ends the numbers it reads and writes, and
        # pass_fds keeps those open through the browser's start.
        os.close(to_browser_read)
        os.close(from_browser_write)
        self.writer = to_browser_write
        self.reader = from_browser_read
        os.set_blocking(self.reader, False)
        return self

    def __exit__(self, *exception):
        if self.process is not None:
            try:
                self.call("Browser.close", timeout=5)
            except Exception:
                pass
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        for descriptor in (getattr(self, "writer", None), getattr(self, "reader", None)):
            if descriptor is not None:
                os.close(descriptor)
        if self.profile:
            shutil.rmtree(self.profile, ignore_errors=True)
        return False

    def send(self, message):
        data = json.dumps(message).encode() + b"\0"
        while data:
            written = os.write(self.writer, data)
            data = data[written:]

    def pump(self, timeout):
        """Reads what the browser has sent within the time, keeping events for their pages."""
        import select

        ready, _, _ = select.select([self.reader], [], [], timeout)
        if not ready:
            return
        try:
            chunk = os.read(self.reader, 1 << 20)
        except BlockingIOError:
            return
        if not chunk:
            raise BrowserError("the browser has gone")
        self.buffer += chunk
        while b"\0" in self.buffer:
            raw, self.buffer = self.buffer.split(b"\0", 1)
            message = json.loads(raw)
            if "id" not in message:
                self.take_event(message)
            else:
                self.events.append(message)

    def take_event(self, message):
        page = self.pages.get(message.get("sessionId"))
        if page is None:
            return
        method = message.get("method")
        params = message.get("params", {})
        if method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "warning",
                                                                           "assert"):
            text = " ".join(str(a.get("value", a.get("description", ""))) for a in params["args"])
            page.problems.append(f"console {params['type']}: {text}")
        elif method == "Runtime.exceptionThrown":
            details = params["exceptionDetails"]
            text = details.get("exception", {}).get("description") or details.get("text")
            page.problems.append(f"exception: {text}")
        elif method == "Log.entryAdded" and params["entry"]["level"] in ("error", "warning"):
            entry = params["entry"]
            page.problems.append(f"log {entry['level']} ({entry.get('source')}): {entry['text']} {entry.get('url', '')}".rstrip())

    def call(self, method, params=None, session=None, timeout=30):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        self.send(message)
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            for answer in self.events:
                if answer["id"] == message["id"]:
                    self.events.remove(answer)
                    if "error" in answer:
                        raise BrowserError(f"{method}: {answer['error'].get('message')}")
                    return answer.get("result", {})
            self.pump(0.05)
        raise BrowserError(f"{method} had no answer in {timeout} s")

    def open(self, url, timeout=30):
        """A new page at the address, once its document has loaded."""
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True})[
            "sessionId"
        ]
        page = Page(self, session)
        self.pages[session] = page
        page.call("Runtime.enable")
        page.call("Log.enable")
        page.call("Page.enable")
        page.call(
            "Emulation.setDeviceMetricsOverride",
            {"width": self.width, "height": self.height, "deviceScaleFactor": 1, "mobile": False},
        )
        # A policy violation is reported to the page as an event, whether or not the console
        # shows it.
        page.call(
            "Page.addScriptToEvaluateOnNewDocument",
            {
                "source": "document.addEventListener('securitypolicyviolation', (e) => "
                "console.error('policy violation: ' + e.violatedDirective + ' ' + e.blockedURI));"
            },
        )
        page.call("Page.navigate", {"url": url}, timeout)
        if not page.wait_for("document.readyState === 'complete'", timeout):
            raise BrowserError(f"{url} did not load in {timeout} s")
        return page
