#!/usr/bin/env python3
"""Writes samples/sample.Zbx, the journal shipped with Zorbix.

It is the capture of one invented voyage: a ship starting in sector 1 hops from sector to
sector of a made-up universe of 300 sectors, and a sector display shows on every arrival, with
the pilot's orders and the ship's chatter in between. Only the display lines Zorbix reads keep
a captured look ("Sector  : n", "Ports   : Name, Class n (...)", "Planets : Name", "Warps to
Sector(s) :  2 - (3) - 4"); everything else is this project's own wording. Every port class 0
to 8 appears, some warps run one way only, a port is shown again later under a new name, and
three displays are damaged in three ways the import reports (a dropped link, a stray label, a
sector number garbled by line noise).

The output is the same on every run: the numbers come from a small generator of its own, not
from Python's random module. Run it from anywhere; it writes next to itself in ../samples.
"""

import os

SECTORS = 300
VOYAGE = 200  # sector displays along the way

# Parts of names, the project's own.
FIRST = ["Vor", "Kes", "Thal", "Mir", "Oss", "Quen", "Dar", "Ilo", "Brak", "Seln", "Ury",
         "Fen", "Gald", "Hesk", "Jor", "Lume", "Nast", "Pell", "Rhun", "Tavi", "Wex", "Zorn"]
SECOND = ["a", "en", "ith", "or", "ex", "ane", "ul", "is", "om", "ard"]
PORT_KINDS = ["Depot", "Exchange", "Yards", "Bazaar", "Station", "Post", "Market", "Wharf",
              "Hub", "Dock"]
CHARTS = ["Drift", "Kessan Reach", "Outer Shoals", "Pale Expanse", "Mirrow Belt"]
TRADERS = ["Aldo Venn's barge Kettle idles nearby", "Mira Kosk hums past in the skiff Pip",
           "Tobin Rask's ore tub Lump drifts by", "Ysel Quarn's courier blinks hello"]


class Numbers:
    """A small linear congruential generator, so the journal never changes."""

    def __init__(self, seed):
        self.state = seed

    def below(self, n):
        self.state = (self.state * 1103515245 + 12345) % (1 << 31)
        return (self.state >> 8) % n

    def pick(self, items):
        return items[self.below(len(items))]


def trade_text(port_class):
    equip = port_class in (1, 5, 6, 7)
    org = port_class in (2, 4, 6, 7)
    ore = port_class in (3, 4, 5, 7)
    goods = [name for name, has in (("Equip", equip), ("Org", org), ("Ore", ore)) if has]
    if port_class == 0:
        return "(fleet yard, repairs)"
    if port_class == 8:
        return "(curios and salvage)"
    return "(trades " + " and ".join(goods) + ")"


def build_universe(rng):
    """Warps of every sector: a tree that reaches all from sector 1, then cross links."""
    warps = {s: [] for s in range(1, SECTORS + 1)}

    def link(a, b, both=True):
        if a != b and b not in warps[a]:
            warps[a].append(b)
        if both and a != b and a not in warps[b]:
            warps[b].append(a)

    for s in range(2, 8):  # sector 1 is the crossroads
        link(1, s)
    for s in range(8, SECTORS + 1):
        # Parents near in number keep low sectors near the centre of the map.
        parent = max(1, s - 1 - rng.below(min(s - 1, 12)))
        link(s, parent)
    for _ in range(SECTORS // 2):
        a = 1 + rng.below(SECTORS)
        b = max(1, min(SECTORS, a + rng.below(31) - 15))
        if len(warps[a]) < 6 and len(warps[b]) < 6:
            link(a, b, both=rng.below(10) >= 2)  # one in five runs one way
    return warps


def build_ports(rng):
    ports = {}
    used = set()
    for s in range(1, SECTORS + 1):
        if s == 1 or rng.below(100) < 45:
            while True:
                name = rng.pick(FIRST) + rng.pick(SECOND) + " " + rng.pick(PORT_KINDS)
                if name not in used:
                    break
            used.add(name)
            port_class = 0 if s == 1 else 1 + rng.below(8)
            ports[s] = [name, port_class]
    return ports


def build_planets(rng):
    planets = {}
    for s in range(1, SECTORS + 1):
        if rng.below(100) < 18:
            planets[s] = rng.pick(FIRST) + rng.pick(SECOND) + rng.pick(["", " Prime", " II"])
    return planets


def voyage(rng, warps):
    """The sectors in the order the ship reaches them. It takes a warp to a sector not yet
    seen when there is one, and otherwise heads for the nearest sector that has one."""
    route = [1]
    seen = {1}
    here = 1
    while len(route) < VOYAGE:
        fresh = [t for t in warps[here] if t not in seen]
        if fresh:
            here = rng.pick(fresh)
        else:
            here = first_step_towards_unseen(warps, here, seen)
        route.append(here)
        seen.add(here)
    return route


def first_step_towards_unseen(warps, start, seen):
    came_from = {start: None}
    queue = [start]
    for sector in queue:
        if any(t not in seen for t in warps[sector]):
            while came_from[sector] != start:
                sector = came_from[sector]
            return sector
        for t in warps[sector]:
            if t not in came_from:
                came_from[t] = sector
                queue.append(t)
    return warps[start][0]


def colour(code, text):
    return "\x1b[" + code + "m" + text + "\x1b[0m"


def helm(sector):
    return colour("1;33", "<helm %d>" % sector)


def sector_line(sector, shown=None):
    """The Sector line of a display; shown is the number as it came through, when garbled."""
    number = str(sector) if shown is None else shown
    return "Sector  : %s, on the %s chart" % (number, CHARTS[sector % len(CHARTS)])


def main():
    rng = Numbers(20240611)
    warps = build_universe(rng)
    ports = build_ports(rng)
    planets = build_planets(rng)
    route = voyage(rng, warps)

    # Every port class shows at least once on the way.
    on_route = []
    for s in route:
        if s not in on_route:
            on_route.append(s)
    shown = {ports[s][1] for s in on_route if s in ports}
    spare = [s for s in on_route if s not in ports and s != 1]
    for port_class in range(9):
        if port_class not in shown:
            s = spare.pop(0)
            ports[s] = [rng.pick(FIRST) + rng.pick(SECOND) + " Outpost", port_class]

    renamed_at = VOYAGE * 3 // 4  # from then on one port shows under its new name
    renamed = next(s for s in route[1:renamed_at]
                   if s in ports and s in route[renamed_at:] and s != 1)
    new_name = ports[renamed][0].split(" ")[0] + " Free Port"

    lines = ["Zorbix sample capture, made up for the program's own tests and examples.", ""]
    displayed = set()
    purse = 5000
    for step, s in enumerate(route):
        purse += rng.below(900) - 300
        if step > 0:
            lines.append(helm(route[step - 1]) + " hop")
            lines.append("Hop target = %d" % s)
            lines.append("~ hop done ~")
            lines.append("")

        if step == 60:
            # The capture drops out half way through the display and the display starts
            # over; its Sector line lands inside the broken one, so this sector loses both
            # displays: the interrupted one and the repeated one.
            lines += [sector_line(s),
                      "Beacon  : Lanes merge two hops on",
                      "~~ capture dropped here, picking it up again ~~",
                      ""]
        if step == 120:  # a stray label inside a display
            extra = ["Status  : scanner hiccup, please ignore"]
        else:
            extra = []

        display = [sector_line(s)]
        if s == 1:
            display.append("Beacon  : Zorbix sample hub, every lane starts here")
        elif rng.below(10) == 0:
            display.append("Beacon  : Slow down, sample sector ahead")
        if s in ports:
            name, port_class = ports[s]
            if s == renamed and step >= renamed_at:
                name = new_name
            display.append("Ports   : %s, Class %d %s" % (name, port_class, trade_text(port_class)))
        if s in planets:
            display.append("Planets : " + planets[s])
        if rng.below(6) == 0:
            display.append("Traders : " + rng.pick(TRADERS))
        if rng.below(5) == 0:
            display.append("Fighters: a cloud of %d drones, humming" % (10 * (1 + rng.below(40))))
        if rng.below(25) == 0:
            display.append("Mines   : %d rusty buoys, harmless" % (1 + rng.below(9)))
        if rng.below(30) == 0:
            display.append("Federals: 2 sample wardens doing their rounds")
        display += extra
        targets = " - ".join(str(t) if t in displayed else "(%d)" % t for t in warps[s])
        displayed.add(s)
        display.append("Warps to Sector(s) :  " + targets)

        if step == 150:
            # Line noise puts a 7 in front of the sector number: the import says the sector
            # is out of range and keeps the display out; the pilot asks for it again.
            lines += [sector_line(s, "7%03d" % s)] + display[1:]
            lines += ["", helm(s) + " look again", ""]
        lines += display
        lines.append("")
        lines.append("Purse: %d zorbs, 40 of 40 bins free." % purse)

    lines += [helm(route[-1]) + " quit", "End of the sample capture.", ""]

    here = os.path.dirname(os.path.abspath(__file__))
    target = os.path.join(here, "..", "samples", "sample.Zbx")
    with open(target, "w", newline="", encoding="ascii") as out:
        out.write("\r\n".join(lines))


if __name__ == "__main__":
    main()
