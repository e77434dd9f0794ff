#!/usr/bin/env python3
"""Checks that two builds of zorbix import journals alike, byte for byte:
compare_imports.py [--cases N] [--seed S] [--jobs J] [--keep DIR] OLD NEW

OLD and NEW are two zorbix programs, such as the build before a speed change and the one
after it. Most cases are a journal made by mutating the fuzz seeds and the shipped sample:
pieces of sector displays, long Warps lines (numbers across 64-byte edges, long runs of
digits, leading zeros), displays of a few sectors shown again and again, byte for byte or
with a line now and then changed, ended otherwise, added or taken away, every kind of line
end, Ctrl-Z, escape sequences, control and other bytes, and now and then a line long
enough to run over the reader's blocks; both programs import it into an empty universe,
quit and save. The other cases are runs that start from a universe file whose sectors match
or clash with the displays of a few journals, load those journals one by one or by a
pattern, load another universe file between them, and save. The exit status, the console
output and every universe file left must be the same. The files of the cases that differ
are kept in DIR/caseN (default DIR: compare-failures), with the arguments and keys of the
run in DIR/caseN/run, and the run ends with status 1.

The same seed gives the same cases.
"""

import argparse
import os
import random
import shutil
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


NAMES = ["Alpha", "Depot 7", "None", "", "Beta Base", "Seventeen Letters A", "Sixteen Letters!",
         "x" * 20, "Depot 772", ",Odd"]
PLANETS = ["Terra", "Planet X", "", "Seventeen Letters A", "  Terra  "]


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
    # The last byte often: a line that differs only there is the hardest to tell.
    at = len(line) - 1 if line and rng.random() < 0.2 else rng.randint(0, len(line))
    kind = rng.random()
    if kind < 0.5 and at < len(line):
        line[at] = rng.choice(b"0123456789 ,:-(x")
    elif kind < 0.8:
        line[at:at] = bytes([rng.choice(b"0123456789 ,")])
    else:
        del line[at:at + 1]
    return bytes(line)


def planets_line(rng):
    return ("Planets : " + rng.choice(PLANETS)).encode()


OTHER_LINES = [b"Beacon  : Keep moving", b"Fighters: 40", b"Status  : 12", b"", b"Traders : none"]
LINE_ENDS = [b"\r\n", b"\r\n", b"\r\n", b"\n", b"\r"]


def short_warps_line(rng):
    targets = [str(rng.randint(1, 1000)) for _ in range(rng.randint(1, 7))]
    return ("Warps to Sector(s) :  " + " - ".join(f"({t})" if rng.random() < 0.5 else t
                                                  for t in targets)).encode()


def usual_display(rng, sector):
    """The lines that a display of the sector usually shows, each with its line end."""
    lines = [b"Sector  : " + str(sector).encode() + rng.choice([b"", b", in the Drift"])]
    if rng.random() < 0.5:
        lines.append(rng.choice(OTHER_LINES))
    if rng.random() < 0.8:
        lines.append(ports_line(rng))
    if rng.random() < 0.5:
        lines.append(planets_line(rng))
    lines.append(short_warps_line(rng) if rng.random() < 0.6 else warps_line(rng))
    end = rng.choice(LINE_ENDS)
    return [(line, end) for line in lines]


def changed_display(rng, display):
    """The display with one of its lines changed a little, ended otherwise, added or taken
    away."""
    display = list(display)
    if not display:
        return [(short_warps_line(rng), rng.choice(LINE_ENDS))]
    at = rng.randrange(len(display))
    line, end = display[at]
    kind = rng.random()
    if kind < 0.5:
        display[at] = (tweak(rng, line), end)
    elif kind < 0.65:
        display[at] = (line, rng.choice(LINE_ENDS))
    elif kind < 0.85:
        added = rng.choice(OTHER_LINES + [ports_line(rng), planets_line(rng)])
        display.insert(rng.randint(1, len(display)), (added, end))
    else:
        del display[at]
    return display


def repeated_displays(rng, sectors=None, usual=None, change=1.0):
    """Displays of a few sectors over and over, with the prompts and blank lines between
    them: mostly what each sector usually shows, byte for byte, and now and then that with
    a line changed a little, ended otherwise, added or taken away, the more often the larger
    change; a display changed so may become the usual one. What each sector usually shows
    is kept in usual, for the next journal."""
    if sectors is None:
        sectors = [rng.randint(0, 1001) for _ in range(rng.randint(1, 4))]
    if usual is None:
        usual = {}
    for sector in sectors:
        usual.setdefault(sector, usual_display(rng, sector))
    displays = []
    for _ in range(rng.randint(2, 60)):
        sector = rng.choice(sectors)
        display = usual[sector]
        if rng.random() < 0.3 * change:
            display = changed_display(rng, display)
            if rng.random() < 0.3:
                usual[sector] = display
        if rng.random() < 0.03:
            display = display[:1] + display  # cut short by its own Sector line
        if rng.random() < 0.5:
            displays.append(b"<helm " + str(sector).encode() + b"> look\r\n\r\n")
        displays.append(b"".join(line + end for line, end in display))
        if rng.random() < 0.5:
            displays.append(rng.choice(LINE_ENDS))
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


def universe_file(rng, sectors):
    """A universe file holding the given sectors and a few more, their scans, ports and
    planets such that a journal's displays of them match or clash."""
    data = bytearray()

    def word(value):
        data.extend((value & 0xFFFF).to_bytes(2, "big"))

    def text(value):
        value = value.encode()[:255]
        data.append(len(value))
        data.extend(value)

    text("Zorbix")
    data.append(5)  # version
    coordinates = rng.random() < 0.5
    data.append(1 if coordinates else 0)
    numbers = sorted({n for n in sectors + [rng.randint(1, 1000) for _ in range(5)]
                      if 1 <= n <= 1000})
    for number in numbers:
        word(number)
        scanned = rng.choice([0, 1, 1, 2, 255])
        data.append(scanned)
        if scanned:
            port_class = rng.choice([0, 3, 7, 8, 9, 9])
            data.append(port_class)
            if port_class != 9:
                text(rng.choice(NAMES)[:16])
            text(rng.choice(PLANETS)[:16])
        if coordinates:
            word(rng.randint(-50, 50))
            word(rng.randint(-50, 50))
        data.append(rng.randint(0, 3))
        for _ in range(rng.randint(0, 5)):
            word(rng.randint(1, 1000))
        word(0)
    word(0)
    return bytes(data)


def session(rng, seeds):
    """A run that starts from a universe file and a journal, then loads journals one by one
    or by a pattern, and another universe between them, and saves: what an import keeps
    from one journal must not outlive a universe loaded after it."""
    sectors = [rng.choice([0, 1, 2, 5, 999, 1000, 1001, rng.randint(1, 1000)])
               for _ in range(rng.randint(1, 4))]
    files = {"u.Unv": universe_file(rng, sectors), "u2.Unv": universe_file(rng, sectors)}
    journals = rng.randint(1, 4)
    usual = {}  # the journals show the sectors alike
    for number in range(1, journals + 1):
        journal = b"\r\n".join(repeated_displays(rng, sectors, usual, change=0.3)
                                for _ in range(rng.randint(1, 3)))
        if rng.random() < 0.3:
            journal = mutate(rng, journal, seeds)
        files[f"j{number}.Zbx"] = journal
    keys = b""
    for _ in range(rng.randint(1, 5)):
        action = rng.random()
        if action < 0.4:
            keys += b"12j" + str(rng.randint(1, journals)).encode() + b".Zbx\n"
        elif action < 0.6:
            keys += b"12j*.Zbx\n"
        else:
            keys += b"11" + rng.choice([b"u", b"u2"]) + b".Unv\n"
    keys += b"13out.Unv\n10n"
    return files, ["u.Unv", "j1.Zbx"], keys


def make_cases(cases, seed, seeds):
    """Each case: the files to write, the program's arguments and its keys."""
    rng = random.Random(seed)
    for _ in range(cases):
        if rng.random() < 0.35:
            yield session(rng, seeds)
            continue
        base = rng.choice(seeds)
        if rng.random() < 0.3:
            base = b"".join(rng.choice(seeds) for _ in range(rng.randint(2, 30)))
        yield {"j.Zbx": mutate(rng, base, seeds)}, ["u.Unv", "j.Zbx"], KEYS


def run(program, case, workdir):
    files, arguments, keys = case
    for name, data in files.items():
        with open(os.path.join(workdir, name), "wb") as file:
            file.write(data)
    done = subprocess.run([program] + arguments, cwd=workdir, input=keys,
                          capture_output=True, timeout=120)
    universes = {}
    for name in sorted(os.listdir(workdir)):
        if name.endswith(".Unv"):
            with open(os.path.join(workdir, name), "rb") as file:
                universes[name] = file.read()
    return done.returncode, done.stdout, done.stderr, universes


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

        def compare(numbered):
            number, case = numbered
            results = []
            for side, program in enumerate(programs):
                workdir = os.path.join(scratch, f"case{number}-{side}")
                os.mkdir(workdir)
                results.append(run(program, case, workdir))
                shutil.rmtree(workdir)
            return number, case, results[0] == results[1]

        cases = enumerate(make_cases(arguments.cases, arguments.seed, seeds))
        differing = 0
        with ThreadPoolExecutor(max_workers=arguments.jobs) as pool:
            for number, (files, program_arguments, keys), same in pool.map(compare, cases):
                if not same:
                    differing += 1
                    kept = os.path.join(arguments.keep, f"case{number}")
                    os.makedirs(kept, exist_ok=True)
                    for name, data in files.items():
                        with open(os.path.join(kept, name), "wb") as file:
                            file.write(data)
                    with open(os.path.join(kept, "run"), "wb") as file:
                        file.write(" ".join(program_arguments).encode() + b"\n" + keys)
    print(f"{arguments.cases} cases, {differing} imported otherwise")
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
