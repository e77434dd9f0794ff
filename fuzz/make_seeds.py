#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets: make_seeds.py OUTPUT-FOLDER

OUTPUT-FOLDER/journal gets the sample journal, its sector displays one by one, slices of it
and the same text with other line ends; OUTPUT-FOLDER/universe gets the sample universe and
small universe files of every version the reader takes, 0 to 5, written byte by byte.
"""

import os
import struct
import sys

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def journal_seeds(folder):
    with open(os.path.join(TOP, "samples", "sample.Zbx"), "rb") as f:
        journal = f.read()
    write(folder, "sample", journal)
    lines = journal.split(b"\r\n")
    starts = [i for i, line in enumerate(lines) if line.startswith(b"Sector  :")]
    for number, (start, end) in enumerate(zip(starts, starts[1:] + [len(lines)])):
        write(folder, f"display-{number:03}", b"\r\n".join(lines[start:end]))
    for count in (1, 4, 16, 64):
        write(folder, f"first-{count}-lines", b"\r\n".join(lines[:count]))
    write(folder, "line-feeds", journal.replace(b"\r\n", b"\n"))
    write(folder, "carriage-returns", journal.replace(b"\r\n", b"\r"))
    write(folder, "ctrl-z", journal[: len(journal) // 3] + b"\x1a" + journal[len(journal) // 3:])
    # The worked display, a repeated Sector line, a number too big and a colour code.
    write(folder, "edges", b"\r\n".join([
        b"Sector  : 17", b"Beacon  : Welcome", b"Ports   : Alpha Base, 3",
        b"Planets : Greenworld", b"Status  : 12", b"Warps   : 4 - (9) - 23 - 4",
        b"Sector  : 99999", b"Ports   : None", b"Warps   : 1001 - 2 - 0 - 3",
        b"Sector  : 5", b"Sector  : 6", b"Sector  : \x1b[1;32m7\x1b[0m",
        b"Ports   : A very long port name indeed, Class 12", b"Warps   : 7 - 1000",
        b"Sector  :", b"Warps   : 1", b"x" * 300,
    ]))
    # Escape sequences and strings of every kind, and raw control bytes in names.
    write(folder, "escapes", b"\r\n".join([
        b"\x1b]0;title\x07\x1b[2J\x1bPq#0\x1b\\\x1bXsos\x1b\\\x1b^pm\x07\x1b_apc",
        b"Sector  : 8 \x1b(0qq\x1b(B\x1bc", b"Ports   : Do\x01ck\x7f\x1b#8, 3",
        b"Planets : Gr\x07een\x1b]2;cut", b"Warps   : 9 \x1b 7\x1b[1", b"\x00\x1f\x08",
    ]))
    # Cursor-forward padding, 8-bit controls and UTF-8 sequences whole, broken and cut by
    # the line's limit, and broken displays followed by good ones.
    write(folder, "padding-and-8-bit", b"\r\n".join([
        b"Sector\x1b[2C: 77", b"Ports\x1b[3C: \x9d2;TITLE\x9c\x9b7m, 2",
        b"Planets : Caf\xc3\xa9 \xe2\x80\x94 \xe2\x80x \xed\xa0\x80 \xf0\x9f\x9a\x80",
        b"Warps\x1b[C: 5 - \x1b[0C6", b"Sector  : 78", b"Sector  : 79",
        b"Warps   : 80", b"x" * 253 + b"\xe2\x80\x94", b"Sector\x1b[2;1C: 81",
        b"Sector\x1b[99999C: 82",
    ]))


def word(value):
    return struct.pack(">h", value)


def text(value):
    return bytes([len(value)]) + value


def universe_file(version, coordinates, entries):
    """entries: (sector, scanned, class, port, planet, x, y, level, warps)"""
    data = text(b"Zorbix") + bytes([version])
    if version >= 3:
        data += bytes([1 if coordinates else 0])
    for sector, scanned, port_class, port, planet, x, y, level, warps in entries:
        data += word(sector) + bytes([scanned])
        if scanned:
            data += bytes([port_class])
            if port_class != 9:
                data += text(port)
            if version >= 2:
                data += text(planet)
        if version >= 3 and coordinates:
            data += word(x) + word(y)
        if version >= 5:
            data += bytes([level])
        for target in warps:
            data += word(target)
        data += word(0)
    return data + word(0)


ENTRIES = [
    (1, 1, 9, b"", b"", 0, 0, 1, [2, 3]),
    (2, 1, 2, b"Ab", b"Rock", -28, 8, 2, [1]),
    (3, 0, 9, b"", b"", 0, 16, 2, []),
    (1000, 1, 8, b"A name of more than sixteen", b"", 32, -16, 3, [999, 1]),
]


def universe_seeds(folder):
    with open(os.path.join(TOP, "samples", "sample.Unv"), "rb") as f:
        write(folder, "sample.Unv", f.read())
    for version in range(6):
        write(folder, f"version-{version}.Unv", universe_file(version, False, ENTRIES))
        if version >= 3:
            write(folder, f"version-{version}-coordinates.Unv",
                  universe_file(version, True, ENTRIES))
    write(folder, "empty-universe.Unv", universe_file(5, True, []))
    # The same sector again and again, and names holding control characters.
    write(folder, "repeated.Unv", universe_file(5, True, ENTRIES + ENTRIES[::-1] + ENTRIES))
    write(folder, "control-names.Unv", universe_file(5, True, [
        (4, 1, 3, b"\x1b]0;x\x07Dock", b"\x1bc\t\x7f\r\n", 0, 0, 1, [4]),
    ]))


def main():
    out = sys.argv[1]
    journal_seeds(os.path.join(out, "journal"))
    universe_seeds(os.path.join(out, "universe"))


if __name__ == "__main__":
    main()
