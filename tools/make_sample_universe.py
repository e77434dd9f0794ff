#!/usr/bin/env python3
"""Writes samples/sample.Unv, the universe shipped with Zorbix.

Zorbix itself imports the first half of samples/sample.Zbx and saves the universe, so the
shipped file is one the program wrote, and loading the whole journal on top of it still
brings new sectors. Run after building: tools/make_sample_universe.py [path/to/zorbix]
"""

import os
import subprocess
import sys
import tempfile

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
JOURNAL = os.path.join(TOP, "samples", "sample.Zbx")
UNIVERSE = os.path.join(TOP, "samples", "sample.Unv")


def first_half(journal):
    """The journal up to the start of its middle sector display."""
    starts = [i for i, line in enumerate(journal.split(b"\n")) if line.startswith(b"Sector  :")]
    lines = journal.split(b"\n")
    return b"\n".join(lines[: starts[len(starts) // 2]]) + b"\n"


def main():
    zorbix = sys.argv[1] if len(sys.argv) > 1 else os.path.join(TOP, "build", "zorbix")
    with open(JOURNAL, "rb") as f:
        journal = f.read()
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "first.Zbx"), "wb") as f:
            f.write(first_half(journal))
        # File, SvUnv into sample.Unv, then File, Quit.
        keys = b"13sample.Unv\n10"
        run = subprocess.run([zorbix, "", "first.Zbx"], input=keys, cwd=work,
                             capture_output=True, check=True)
        sys.stdout.write(run.stdout.decode("latin-1"))
        with open(os.path.join(work, "sample.Unv"), "rb") as f:
            data = f.read()
    with open(UNIVERSE, "wb") as f:
        f.write(data)
    print(f"\nwrote {UNIVERSE}: {len(data)} bytes")


if __name__ == "__main__":
    main()
