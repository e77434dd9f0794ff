#!/usr/bin/env python3
"""Writes a full universe file for timing reports: make_universe.py [--warps K] OUTPUT

Every one of the 1000 sectors is scanned and placed, with a port of class number mod 9, a
planet in every seventh, a warp to its successor and one to five more: the shape of the
full universe that the report benchmarks of zorbix_bench load. With --warps K every sector
warps to K others instead, all different (sector n to n + 1, n + 8, n + 15, ... round
1000), as the crowded universes of the question benchmarks do.
"""

import random
import sys


def main():
    args = sys.argv[1:]
    crowded = 0
    if len(args) == 3 and args[0] == "--warps" and args[1].isdigit() and 1 <= int(args[1]) <= 1000:
        crowded = int(args[1])
        args = args[2:]
    if len(args) != 1 or args[0].startswith("-"):
        sys.exit("usage: make_universe.py [--warps K] OUTPUT  (K from 1 to 1000)")
    rng = random.Random(7)
    data = bytearray()

    def byte(value):
        data.append(value & 0xFF)

    def word(value):
        byte(value >> 8)
        byte(value)

    def text(value):
        byte(len(value))
        data.extend(value.encode("ascii"))

    text("Zorbix")
    byte(5)  # version
    byte(1)  # with coordinates
    for number in range(1, 1001):
        word(number)
        byte(1)
        byte(number % 9)
        text(f"Depot {number}")
        text(f"Rock {number}" if number % 7 == 0 else "")
        word(number % 40 * 12 - 240)
        word(number // 40 * 8 - 100)
        byte(1 + number % 30)
        if crowded:
            warps = [(number + step * 7) % 1000 + 1 for step in range(crowded)]
        else:
            warps = [number % 1000 + 1]
            for _ in range(rng.randint(1, 5)):
                target = rng.randint(1, 1000)
                if target not in warps:
                    warps.append(target)
        for target in warps:
            word(target)
        word(0)
    word(0)
    with open(args[0], "wb") as out:
        out.write(data)


if __name__ == "__main__":
    main()
