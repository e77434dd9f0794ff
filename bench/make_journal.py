#!/usr/bin/env python3
"""Writes a journal of about the given size for timing imports:
make_journal.py [--worst | --changing | --reshuffled] [--pieces BYTES] MB OUTPUT

The journal shows sector displays of one fixed universe of 1000 sectors, each with two to
six warps, over and over in random order, with the command prompts and blank lines a
capture holds between them: the shape that the journal benchmark of zorbix_bench makes.
With --worst every display is of a random sector with six random warps, nearly all new to
it, so that the sectors' warp lists grow as long as they can: the worst case of an import.
With --changing the displays of the same universe differ from visit to visit and make the
import write its messages: fighters and traders that come and go, planets that come and go,
now and then a port shown under another name, a display that lacks its Warps line and lines
of labels the import does not know. --reshuffled is --changing with the warps in another
order at every visit, so that no display is shown twice alike.

The file is written in writes of some 100 kB each, unless --pieces gives another size: a
live capture writes 4096 bytes or fewer at a time, and the kernel then keeps the file in
the page cache in smaller pieces, which cost more to read. The bytes are the same either
way.
"""

import argparse
import os
import random


def make_universe(rng):
    """Each sector's warps: to its successor, so that all are reachable, and to a few more."""
    return {number: [number % 1000 + 1] + [rng.randint(1, 1000) for _ in range(rng.randint(1, 5))]
            for number in range(1, 1001)}


def display(number, warps):
    lines = [
        f"<helm {number}> look",
        "",
        f"Sector  : {number}, on the Drift chart",
        "Beacon  : Keep moving, traveller",
        f"Ports   : Depot {number}, Class {number % 9} (Buying, Selling)",
    ]
    if number % 5 == 0:
        lines.append(f"Planets : Rock {number}")
    lines.append("Warps to Sector(s) :  " + " - ".join(
        [str(warps[0])] + [f"({w})" for w in warps[1:]]))
    lines.append("")
    return "".join(line + "\r\n" for line in lines)


def changing_display(rng, number, warps, reshuffled):
    lines = [f"<helm {number}> look", "", f"Sector  : {number}, on the Drift chart"]
    if rng.random() < 0.01:
        lines.append(f"Status  : Patrolled by {rng.randint(1, 99)} ships")
    lines.append("Beacon  : Keep moving, traveller")
    renamed = rng.random() < 0.003
    name = f"Outpost {number}" if renamed else f"Depot {number}"
    lines.append(f"Ports   : {name}, Class {number % 9} (Buying, Selling)")
    if rng.random() < 0.3:
        lines.append(f"Planets : Rock {rng.randint(1, 9)}")
    if rng.random() < 0.2:
        lines.append(f"Traders : {rng.choice(['Mira', 'Tobin', 'Ysel'])} passes by")
    if rng.random() < 0.3:
        lines.append(f"Fighters: a cloud of {rng.randint(1, 40) * 10} drones")
    if rng.random() < 0.005:
        lines.append(f"Notices : Trade embargo {rng.randint(1, 9)}")
    shown = warps[:]
    if reshuffled:
        rng.shuffle(shown)
    if rng.random() >= 0.005:
        lines.append("Warps to Sector(s) :  " + " - ".join(
            [str(shown[0])] + [f"({w})" for w in shown[1:]]))
    lines.append("")
    return "".join(line + "\r\n" for line in lines)


def main():
    parser = argparse.ArgumentParser(
        description="Writes a journal of about MB megabytes for timing imports.")
    kind = parser.add_mutually_exclusive_group()
    kind.add_argument("--worst", action="store_true",
                      help="every display a random sector with six random warps")
    kind.add_argument("--changing", action="store_true",
                      help="displays that differ from visit to visit and make messages")
    kind.add_argument("--reshuffled", action="store_true",
                      help="--changing with the warps in another order at every visit")
    parser.add_argument("--pieces", type=int, metavar="BYTES",
                        help="write the file BYTES at a time, as a live capture does (4096)")
    parser.add_argument("mb", type=float, metavar="MB", help="the size in megabytes")
    parser.add_argument("output", metavar="OUTPUT", help="the journal to write")
    arguments = parser.parse_args()
    if arguments.pieces is not None and arguments.pieces <= 0:
        parser.error("--pieces needs a size of at least one byte")
    changing = arguments.changing or arguments.reshuffled
    size = int(arguments.mb * 1024 * 1024)
    rng = random.Random(7)
    universe = make_universe(rng)
    written = 0
    with open(arguments.output, "wb") as out:
        while written < size:
            if arguments.worst:
                shown = [(rng.randint(1, 1000), [rng.randint(1, 1000) for _ in range(6)])
                         for _ in range(1000)]
            else:
                shown = [(n, universe[n]) for n in rng.choices(range(1, 1001), k=1000)]
            if changing:
                chunk = "".join(changing_display(rng, n, warps, arguments.reshuffled)
                                for n, warps in shown)
            else:
                chunk = "".join(display(n, warps) for n, warps in shown)
            data = chunk.encode()
            step = arguments.pieces or len(data)
            for at in range(0, len(data), step):
                os.write(out.fileno(), data[at:at + step])
            written += len(chunk)


if __name__ == "__main__":
    main()
