#!/usr/bin/env python3
"""Turns the map's printout into a PNG picture, as the paper would show it.

The printout is what P on the map sends to the printer: Epson bit-image bands of eight
rows, each column one byte with its top row in the most significant bit. Every dot prints
black on white. Only the printer commands the map's dump sends are understood.

    doc/dump_to_png.py zorbix.prn map.png
"""

import struct
import sys
import zlib


def read_bands(data):
    """Gives the column bytes of each bit-image band, in order."""
    bands = []
    at = 0
    while at < len(data):
        if data[at:at + 2] == b"\x1bA":  # line spacing
            at += 3
        elif data[at:at + 2] == b"\x1b*":  # bit image: mode, then the column count
            count = data[at + 3] + 256 * data[at + 4]
            bands.append(data[at + 5:at + 5 + count])
            at += 5 + count
        elif data[at] in (13, 10):
            at += 1
        else:
            raise ValueError("not a map printout: byte %d at offset %d" % (data[at], at))
    return bands


def png(width, rows):
    """A one-bit greyscale PNG of the rows, each a list of booleans (True = dot)."""
    raw = bytearray()
    for row in rows:
        raw.append(0)  # no filter
        for start in range(0, width, 8):
            byte = 0
            for bit, dot in enumerate(row[start:start + 8]):
                if not dot:  # white paper is 1, a dot 0
                    byte |= 0x80 >> bit
            raw.append(byte)

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", width, len(rows), 1, 0, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: dump_to_png.py PRINTOUT PICTURE")
    with open(sys.argv[1], "rb") as printout:
        bands = read_bands(printout.read())
    if not bands:
        sys.exit("no bit-image band in " + sys.argv[1])
    width = max(len(band) for band in bands)
    rows = []
    for band in bands:
        for bit in range(8):
            rows.append([column < len(band) and bool(band[column] & (0x80 >> bit))
                         for column in range(width)])
    with open(sys.argv[2], "wb") as picture:
        picture.write(png(width, rows))


if __name__ == "__main__":
    main()
