#!/usr/bin/env python3
"""Checks that two builds of zorbix import journals alike, byte for byte:
compare_imports.py [--cases N] [--seed S] [--jobs J] [--keep DIR] OLD NEW

OLD and NEW are two zorbix programs, such as the build before a speed change and the one
after it. Each case is a journal made by mutating the fuzz seeds and the shipped sample:
pieces of sector displays, long Warps lines (numbers across 64-byte edges, long runs of
digits, leading zeros), displays of a few sectors shown again and again with their Ports and
Warps lines now and then changed in a byte, every kind of line end, Ctrl-Z, escape
sequences, control and other bytes, and now and then a line long enough to run over the
reader's blocks. Both programs
import it into an empty universe, quit and save; the exit status, the console output and
the saved universe file must be the same. The journals of the cases that differ are kept
in DIR (default: compare-failures) and the run ends with status 1.

The same seed gives the same cases.
"""

import argparse
import os
import random
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
KEYS = b"10y\n"  # File, Quit, save the universe, under the name given at the start

PIECES = [b"Sector  : ", b"Ports   : ", b"Planets : ", b"Warps to Sector(s) :", b" - ",
          b"(", b")", b"\r\n", b"\n", b"\r", b"\x1a", b"\x1b[31m", b"\x1b]0;t\x07",
          b"Class ", b", ", b":", b" ", b"Beacon  : x", b"Sector", b"Sectorxx:", b"\t",
          b"\x00", b"\xff", b"99999999999", b"1000", b"1001", b"0", b"7", b"8", b"Buying",
          b"Depot 1"]


def warps_line(rng):
    parts = []
    for _ in range(rng.randint(0, 40)):
        kind = rng.random()
        if kind < 0.6:
            parts.append(str(rng.randint(0, 1100)))
        elif kind < 0.7:
            parts.append("0" * rng.randint(1, 80) + str(rng.randint(0, 99)))
        elif kind < 0.8:
            parts.append("9" * rng.randint(5, 90))
        else:
            parts.append(rng.choice(["-", " ", "(", ")", " - ", "", "x"]) * rng.randint(1, 30))
        parts.append(rng.choice([" - ", " - (", ") - (", " ", "-", "", "(", ")"]))
    label = rng.choice(["Warps to Sector(s) :", "Warps   :", "Warps :", "Warps"])
    return (label + "".join(parts)).encode()


def ports_line(rng):
    name = rng.choice(["Alpha", "Depot 7", "Depot 772", "None", "", "  Beta Base  ", ",Odd",
                       "Seventeen Letters A", "x" * rng.randint(20, 70)])
    rest = rng.choice(["", ", Class " + str(rng.randint(0, 12)), ", " + str(rng.randint(0, 99)),
                       ", Class 3 (Buying, Selling)", ", no class"])
    return (rng.choice(["Ports   :", "Ports   : ", "Ports :", "Ports"]) + name + rest).encode()


def tweak(rng, line):
    """The line with one byte changed, added or taken away."""
    line = bytearray(line)
    at = rng.randint(0, len(line))
    kind = rng.random()
    if kind < 0.5 and at < len(line):
        line[at] = rng.choice(b"0123456789 ,:-(x")
    elif kind < 0.8:
        line[at:at] = bytes([rng.choice(b"0123456789 ,")])
    else:
        del line[at:at + 1]
    return bytes(line)


def repeated_displays(rng):
    """Displays of a few sectors over and over, their Ports and Warps lines now and then
    changed a little: lines an import has read before, and lines that differ from them in a
    byte."""
    sectors = [rng.randint(0, 1001) for _ in range(rng.randint(1, 4))]
    usual = {sector: (ports_line(rng), warps_line(rng)) for sector in sectors}
    displays = []
    for _ in range(rng.randint(2, 30)):
        sector = rng.choice(sectors)
        ports, warps = usual[sector]
        if rng.random() < 0.3:
            warps = tweak(rng, warps)
        if rng.random() < 0.2:
            ports = tweak(rng, ports)
        if rng.random() < 0.2:
            usual[sector] = (ports, warps)
        display = b"Sector  : " + str(sector).encode() + b"\r\n"
        if rng.random() < 0.8:
            display += ports + b"\r\n"
        displays.append(display + warps + b"\r\n")
    return b"".join(displays)


def mutate(rng, data, seeds):
    data = bytearray(data)
    for _ in range(rng.randint(1, 12)):
        kind = rng.random()
        at = rng.randint(0, len(data))
        if kind < 0.15:
            sector = str(rng.randint(0, 1001)).encode()
            data[at:at] = b"\r\nSector  : " + sector + b"\r\n" + warps_line(rng) + b"\r\n"
        elif kind < 0.25:
            data[at:at] = b"\r\n" + repeated_displays(rng)
        elif kind < 0.45:
            number = str(rng.randint(0, 1200)).encode() if rng.random() < 0.5 else b""
            data[at:at] = rng.choice(PIECES) + number
        elif kind < 0.6 and data:
            del data[at:at + rng.randint(1, 20)]
        elif kind < 0.8 and data:
            other = rng.choice(seeds)
            start = rng.randint(0, len(other))
            data[at:at] = other[start:start + rng.randint(1, 400)]
        else:
            data[at:at] = bytes(rng.randint(0, 255) for _ in range(rng.randint(1, 8)))
    if rng.random() < 0.1:
        data += b"x" * rng.randint(60, 300000)
    return bytes(data)


def make_journals(cases, seed, seeds):
    rng = random.Random(seed)
    for _ in range(cases):
        base = rng.choice(seeds)
        if rng.random() < 0.3:
            base = b"".join(rng.choice(seeds) for _ in range(rng.randint(2, 30)))
        yield mutate(rng, base, seeds)


def run(program, journal, workdir):
    with open(os.path.join(workdir, "j.Zbx"), "wb") as file:
        file.write(journal)
    done = subprocess.run([program, "u.Unv", "j.Zbx"], cwd=workdir, input=KEYS,
                          capture_output=True, timeout=120)
    universe = os.path.join(workdir, "u.Unv")
    saved = None
    if os.path.exists(universe):
        with open(universe, "rb") as file:
            saved = file.read()
        os.remove(universe)
    return done.returncode, done.stdout, done.stderr, saved


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--cases", type=int, default=1000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--keep", default="compare-failures")
    arguments = parser.parse_args()
    programs = [os.path.abspath(arguments.old), os.path.abspath(arguments.new)]

    with tempfile.TemporaryDirectory() as scratch:
        subprocess.run([sys.executable, os.path.join(TOP, "fuzz", "make_seeds.py"),
                        os.path.join(scratch, "seeds")], check=True, stdout=subprocess.DEVNULL)
        folder = os.path.join(scratch, "seeds", "journal")
        seeds = []
        for name in sorted(os.listdir(folder)):
            with open(os.path.join(folder, name), "rb") as file:
                seeds.append(file.read())
        with open(os.path.join(TOP, "samples", "sample.Zbx"), "rb") as file:
            seeds.append(file.read())

        def compare(case):
            number, journal = case
            results = []
            for side, program in enumerate(programs):
                workdir = os.path.join(scratch, f"case{number}-{side}")
                os.mkdir(workdir)
                results.append(run(program, journal, workdir))
            return number, journal, results[0] == results[1]

        journals = enumerate(make_journals(arguments.cases, arguments.seed, seeds))
        differing = 0
        with ThreadPoolExecutor(max_workers=arguments.jobs) as pool:
            for number, journal, same in pool.map(compare, journals):
                if not same:
                    differing += 1
                    os.makedirs(arguments.keep, exist_ok=True)
                    with open(os.path.join(arguments.keep, f"case{number}.Zbx"), "wb") as file:
                        file.write(journal)
    print(f"{arguments.cases} journals, {differing} imported otherwise")
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
