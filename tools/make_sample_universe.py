#!/usr/bin/env python3
"""Writes samples/sample.Unv, the small universe shipped with Zorbix.

The sectors below are written as a universe file without map coordinates; Zorbix itself
then loads it, lays the map out and saves it, so the shipped file is one the program wrote.
Run from anywhere after building: tools/make_sample_universe.py [path/to/zorbix]
"""

import os
import struct
import subprocess
import sys
import tempfile

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NO_PORT = 9

# sector: (scanned, port class, port name, planet name, warps); unscanned sectors are only
# known as the targets of warps.
SECTORS = {
    1: (1, NO_PORT, "", "Calder", [2, 3, 7]),
    2: (1, 2, "Kestrel Yard", "", [1, 4, 5]),
    3: (1, 5, "Umber Depot", "Varrow", [1, 6]),
    4: (1, NO_PORT, "", "", [2, 8]),
    5: (1, 1, "Lantern Exchange", "", [2, 9, 10]),
    6: (1, 7, "Quarry Hold", "", [3, 11]),
    7: (1, 3, "Mistral Post", "Tessel", [1, 12]),
    8: (0, NO_PORT, "", "", []),
    9: (1, 4, "Brindle Market", "", [5, 13]),
    10: (0, NO_PORT, "", "", []),
    11: (1, NO_PORT, "", "Orrin", [6, 14]),
    12: (1, 8, "Starwell Station", "", [7]),
    13: (0, NO_PORT, "", "", []),
    14: (0, NO_PORT, "", "", []),
}


def counted(text):
    data = text.encode("latin-1")
    return bytes([len(data)]) + data


def word(value):
    return struct.pack(">h", value)


def unplaced_file():
    data = counted("Zorbix") + bytes([5, 0])  # version 5, no coordinates
    for sector, (scanned, port_class, port, planet, warps) in sorted(SECTORS.items()):
        data += word(sector) + bytes([scanned])
        if scanned:
            data += bytes([port_class])
            if port_class != NO_PORT:
                data += counted(port)
            data += counted(planet)
        data += bytes([1])  # level, laid out afresh when loaded
        for target in warps:
            data += word(target)
        data += word(0)
    return data + word(0)


def main():
    zorbix = sys.argv[1] if len(sys.argv) > 1 else os.path.join(TOP, "build", "zorbix")
    target = os.path.join(TOP, "samples", "sample.Unv")
    os.makedirs(os.path.dirname(target), exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        draft = os.path.join(work, "draft.Unv")
        with open(draft, "wb") as out:
            out.write(unplaced_file())
        # File, SvUnv to the target, then File, Quit.
        keys = "13" + target + "\n10"
        run = subprocess.run([zorbix, draft], input=keys.encode(), capture_output=True,
                             cwd=work, check=False)
        sys.stdout.write(run.stdout.decode("latin-1"))
        if run.returncode != 0:
            sys.exit("zorbix ended with status %d" % run.returncode)


if __name__ == "__main__":
    main()
