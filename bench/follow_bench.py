#!/usr/bin/env python3
"""Measures a followed journal: follow_bench.py [ZORBIX [ROUNDS]]

- latency from the write of a display's last line to its console line (the universe merged),
  with no map, over a pipe;
- latency from that write to the map drawn again and sent to a sixel terminal, played on a
  pseudo-terminal that answers as a sixel terminal of 1920 x 1080 pixels;
- processor time of the follow while nothing is written for 10 seconds, with no map, with
  the map in a terminal, and with the map in a window: of SDL2's dummy driver, and on an X
  server of its own (Xvfb) when there is one;
- memory (resident set) while the journal grows by 100 MB, written in blocks of 1 MB.

ZORBIX is the program (build/zorbix by default). Each latency is the median and the largest
of ROUNDS displays (200 by default), each of a sector not seen before, so that each changes
the universe and moves the map.
"""

import fcntl
import os
import pty
import select
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ZORBIX = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(HERE, "..", "build",
                                                                             "zorbix")
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 200
SIXEL_TERMINAL = b"\x1b[?62;4;22c"


def display(sector, warps):
    return ("Sector  : %d\r\nPorts   : Depot %d, 3\r\nWarps   : %s\r\n" %
            (sector, sector, " - ".join(str(w) for w in warps))).encode()


def append(path, data):
    with open(path, "ab", buffering=0) as journal:
        journal.write(data)


def environment(map_choice, video_driver=None, x_display=None):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY",
                                                              "SDL_VIDEODRIVER")}
    env["ZORBIX_MAP"] = map_choice
    if video_driver:
        env["SDL_VIDEODRIVER"] = video_driver
    if x_display:
        env["DISPLAY"] = x_display
    return env


def start_x_server():
    """An X server of its own on a free display: (process, display), or (None, None)."""
    reading, writing = os.pipe()
    try:
        server = subprocess.Popen(["Xvfb", "-displayfd", str(writing), "-screen", "0",
                                   "1366x768x24", "-nolisten", "tcp"], pass_fds=(writing,),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    except FileNotFoundError:
        os.close(reading)
        os.close(writing)
        return None, None
    os.close(writing)
    number = b""
    while not number.endswith(b"\n"):
        ready, _, _ = select.select([reading], [], [], 10)
        chunk = os.read(reading, 16) if ready else b""
        if not chunk:
            break
        number += chunk
    os.close(reading)
    if not number.endswith(b"\n"):
        server.kill()
        server.wait()
        return None, None
    return server, ":" + number.decode().strip()


def cpu_seconds(pid):
    """Processor time of every thread of the process, from the scheduler's own count."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/schedstat" % (pid, task)) as stat:
            total += int(stat.read().split()[0])
    return total / 1e9


def resident_kb(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


class PipeFollow:
    """The follow with its output on a pipe; lines are read as they come."""

    def __init__(self, folder, map_choice="none", video_driver=None, x_display=None):
        self.process = subprocess.Popen([ZORBIX, "--follow", "game", "game.log"], cwd=folder,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        env=environment(map_choice, video_driver, x_display))
        self.buffer = b""
        self.wait_for(b"Done.\n\n")

    def wait_for(self, text, timeout=30):
        end = time.monotonic() + timeout
        while text not in self.buffer:
            ready, _, _ = select.select([self.process.stdout], [], [], max(0, end - time.monotonic()))
            if not ready:
                raise RuntimeError("no %r in %r" % (text, self.buffer[-300:]))
            self.buffer += os.read(self.process.stdout.fileno(), 65536)
        at = self.buffer.index(text) + len(text)
        self.buffer = self.buffer[at:]
        return time.monotonic()

    def end(self):
        self.process.stdin.write(b"\n")
        self.process.stdin.close()
        self.process.wait(timeout=30)


class TerminalFollow:
    """The follow on a pseudo-terminal that answers as a sixel terminal."""

    def __init__(self, folder):
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 100, 1920, 1080))
        self.master = master
        self.process = subprocess.Popen([ZORBIX, "--follow", "game", "game.log"], cwd=folder,
                                        stdin=slave, stdout=slave, stderr=slave,
                                        env=environment("terminal"), start_new_session=True)
        os.close(slave)
        self.buffer = b""
        self.wait_for(b"\x1b[c")
        os.write(master, SIXEL_TERMINAL)
        self.wait_for(b"\x1b[?2;1;0S\x1b[c")
        os.write(master, SIXEL_TERMINAL)
        self.wait_for(b"\x1b\\")  # the first picture

    def wait_for(self, text, timeout=30):
        end = time.monotonic() + timeout
        while text not in self.buffer:
            ready, _, _ = select.select([self.master], [], [], max(0, end - time.monotonic()))
            if not ready:
                raise RuntimeError("no %r" % text)
            self.buffer += os.read(self.master, 1 << 20)
        at = self.buffer.index(text) + len(text)
        self.buffer = self.buffer[at:]
        return time.monotonic()

    def end(self):
        os.write(self.master, b"\r")
        self.process.wait(timeout=30)
        os.close(self.master)


def latencies(follow, folder, line_seen):
    times = []
    for n in range(ROUNDS):
        sector = 2 + n
        data = display(sector, [sector - 1, sector + 1])
        # All but the end of the Warps line first; the clock runs from the write that ends it.
        append(os.path.join(folder, "game.log"), data[:-8])
        written = time.monotonic()
        append(os.path.join(folder, "game.log"), data[-8:])
        seen = follow.wait_for(line_seen(sector))
        times.append(seen - written)
    return times


def report(name, times):
    ms = [t * 1000 for t in times]
    print("%-40s median %6.2f ms, 90th %6.2f ms, largest %6.2f ms (%d displays)" %
          (name, statistics.median(ms), sorted(ms)[int(len(ms) * 0.9) - 1], max(ms), len(ms)))


def main():
    with tempfile.TemporaryDirectory() as folder:
        open(os.path.join(folder, "game.log"), "wb").close()
        follow = PipeFollow(folder)
        report("write to merged (console line)",
               latencies(follow, folder, lambda s: b"Sector %d scanned" % s))
        follow.wait_for(b"Writing Universe to game.Unv.\n")  # the save after the pause
        time.sleep(0.5)  # the save's own work after its line
        before = cpu_seconds(follow.process.pid)
        time.sleep(10)
        idle = cpu_seconds(follow.process.pid) - before
        print("%-40s %.6f s of processor time in 10 s" % ("idle, no map", idle))

        # 100 MB more, in blocks of 1 MB; the resident set is read after every 10 MB.
        subprocess.run([sys.executable, os.path.join(HERE, "make_journal.py"), "100",
                        os.path.join(folder, "big.log")], check=True)
        samples = [resident_kb(follow.process.pid)]
        with open(os.path.join(folder, "big.log"), "rb") as big:
            written = 0
            while True:
                block = big.read(1 << 20)
                if not block:
                    break
                append(os.path.join(folder, "game.log"), block)
                written += len(block)
                if written % (10 << 20) < (1 << 20):
                    time.sleep(0.05)
                    samples.append(resident_kb(follow.process.pid))
        append(os.path.join(folder, "game.log"), display(999, [1]))
        follow.wait_for(b"Sector 999 ")
        samples.append(resident_kb(follow.process.pid))
        print("%-40s %s kB" % ("resident set, every 10 MB of 100 MB",
                               " ".join(str(s) for s in samples)))
        follow.end()

    with tempfile.TemporaryDirectory() as folder:
        open(os.path.join(folder, "game.log"), "wb").close()
        follow = TerminalFollow(folder)
        report("write to map sent to a sixel terminal", latencies(follow, folder,
                                                                 lambda s: b"\x1b\\"))
        time.sleep(3)  # the save after the pause (its line waits behind the picture)
        before = cpu_seconds(follow.process.pid)
        time.sleep(10)
        idle = cpu_seconds(follow.process.pid) - before
        print("%-40s %.6f s of processor time in 10 s" % ("idle, map in a sixel terminal", idle))
        follow.end()

    # SDL2's dummy driver gives no descriptor to wait on: the window's events are looked at
    # every few milliseconds while it is open.
    with tempfile.TemporaryDirectory() as folder:
        open(os.path.join(folder, "game.log"), "wb").close()
        follow = PipeFollow(folder, "window", "dummy")
        report("write to merged, map in a window", latencies(follow, folder,
                                                             lambda s: b"Sector %d scanned" % s))
        follow.wait_for(b"Writing Universe to game.Unv.\n")
        time.sleep(0.5)
        before = cpu_seconds(follow.process.pid)
        time.sleep(10)
        idle = cpu_seconds(follow.process.pid) - before
        print("%-40s %.6f s of processor time in 10 s" % ("idle, map in a window (dummy)", idle))
        follow.end()

    # On an X server the wait watches the display connection.
    server, x_display = start_x_server()
    if server is None:
        print("%-40s no Xvfb" % "idle, map in an X window")
        return
    try:
        with tempfile.TemporaryDirectory() as folder:
            open(os.path.join(folder, "game.log"), "wb").close()
            follow = PipeFollow(folder, "window", "x11", x_display)
            report("write to merged, map in an X window",
                   latencies(follow, folder, lambda s: b"Sector %d scanned" % s))
            follow.wait_for(b"Writing Universe to game.Unv.\n")
            time.sleep(1.5)  # past the window's first second
            before = cpu_seconds(follow.process.pid)
            time.sleep(10)
            idle = cpu_seconds(follow.process.pid) - before
            print("%-40s %.6f s of processor time in 10 s" % ("idle, map in an X window", idle))
            follow.end()
    finally:
        server.kill()
        server.wait()


if __name__ == "__main__":
    main()
