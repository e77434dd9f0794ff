#include "map/layout.h"

#include "terminal/console_text.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace zorbix {

namespace {

// The ring being filled: its radius, the free slots left on it (0: a new ring must be
// begun) and the angle between two of its slots.
struct Rings {
    double ringRadius = 0.0;
    int slotsLeft = 0;
    double slotAngle = 0.0;
};

struct LayoutState {
    double pi = 0.0;
    Rings rings;
    std::uint8_t layoutLevel = 0;
    // Links of the level lists: the sector after each one in its list, 0 at the end.
    std::array<SectorNumber, MaxSector + 1> nextInLevel{};
    // The sectors not placed yet.
    SectorSet unplaced;
};

LayoutState layout;

void WriteLevelProgress(std::uint8_t level) {
    char text[16];
    std::snprintf(text, sizeof text, "\rLevel %2d ... ", level);
    ConsoleWrite(text);
}

// Marks every sector first reached from the current list and gives the head of the new
// list, which holds them in the reverse of the order they were found in.
SectorNumber NextLevel(SectorNumber currentHead) {
    SectorNumber newHead = 0;
    for (SectorNumber sector = currentHead; sector != 0; sector = layout.nextInLevel[sector]) {
        // A list that leads to no sector left is passed over: in a universe whose sectors
        // have hundreds of warps each, nearly every list is such a one.
        if ((Universe[sector].warpTargets & layout.unplaced).none()) {
            continue;
        }
        for (const WarpNode* node = Universe[sector].warps; node != nullptr; node = node->next) {
            SectorNumber target = node->target;
            if (!IsSectorNumber(target) || Universe[target].mapLevel != 0) {
                continue;
            }
            Universe[target].mapLevel = layout.layoutLevel;
            layout.unplaced.reset(static_cast<std::size_t>(target));
            layout.nextInLevel[target] = newHead;
            newHead = target;
        }
    }
    return newHead;
}

// The next free slot of the rings, beginning a new ring when the current one is full.
MapPlace NextSlot(Rings& rings, double pi) {
    if (rings.slotsLeft == 0) {
        rings.ringRadius = rings.ringRadius + RingSpacing;
        double ratio = RingSpacing / rings.ringRadius;
        rings.slotAngle = 2.0 * std::atan(std::sqrt(1.0 / (1.0 - ratio * ratio * 0.25) - 1.0));
        rings.slotsLeft = static_cast<int>(2.0 * pi / rings.slotAngle);
        rings.slotAngle = 2.0 * pi / rings.slotsLeft;
    }
    double angle = rings.slotsLeft * rings.slotAngle;
    MapPlace place{
        static_cast<std::int16_t>(std::lround(rings.ringRadius * std::sin(angle))),
        static_cast<std::int16_t>(std::lround((MapYScale * rings.ringRadius) * std::cos(angle)))};
    rings.slotsLeft = rings.slotsLeft - 1;
    return place;
}

// Gives the sector the next free slot of the rings around sector 1.
void PlaceSector(SectorNumber sector) {
    const MapPlace place = NextSlot(layout.rings, layout.pi);
    Universe[sector].mapX = place.x;
    Universe[sector].mapY = place.y;
}

} // namespace

void RecalculateMap(bool writeProgress) {
    for (SectorNumber number = 1; number <= MaxSector; ++number) {
        Universe[number].mapX = 0;
        Universe[number].mapY = 0;
        Universe[number].mapLevel = 0;
    }
    layout.rings = Rings{};
    layout.pi = 4.0 * std::atan(1.0);
    if (writeProgress) {
        ConsoleEndLine();
    }

    layout.unplaced.set();
    layout.unplaced.reset(0);
    layout.unplaced.reset(1);
    layout.layoutLevel = 1;
    Universe[1].mapLevel = 1;
    layout.nextInLevel[1] = 0;
    SectorNumber currentHead = 1;
    while (currentHead != 0) {
        // Far beyond any real universe; stopping here keeps every reachable sector placed.
        if (layout.layoutLevel < HighestMapLevel) {
            ++layout.layoutLevel;
        }
        if (writeProgress) {
            WriteLevelProgress(layout.layoutLevel);
        }
        SectorNumber newHead = NextLevel(currentHead);
        for (SectorNumber sector = newHead; sector != 0; sector = layout.nextInLevel[sector]) {
            PlaceSector(sector);
        }
        currentHead = newHead;
    }
    if (writeProgress) {
        ConsoleWriteLine("Done.");
    }
}

bool HasMapPosition(SectorNumber sector) {
    const SectorRecord& record = Universe[sector];
    return record.mapX != 0 || record.mapY != 0 || (sector == 1 && record.warps != nullptr);
}

namespace {

// A sector that a region holds: it is not placed, and it is scanned, has warps, or is the
// target of a warp of such a sector.
SectorSet UnjoinedSectors() {
    SectorSet held;
    for (SectorNumber number = 1; number <= MaxSector; ++number) {
        const SectorRecord& sector = Universe[number];
        if (IsPlaced(sector) || (!IsScanned(sector) && !IsKnown(sector))) {
            continue;
        }
        held.set(static_cast<std::size_t>(number));
        for (const WarpNode* node = sector.warps; node != nullptr; node = node->next) {
            if (IsSectorNumber(node->target) && !IsPlaced(Universe[node->target])) {
                held.set(static_cast<std::size_t>(node->target));
            }
        }
    }
    return held;
}

// The region of `lowest`: every held sector joined to it by warps either way.
std::vector<SectorNumber> RegionOf(SectorNumber lowest, const SectorSet& held,
                                   const std::vector<std::vector<SectorNumber>>& leadingIn,
                                   SectorSet& taken) {
    std::vector<SectorNumber> region{lowest};
    taken.set(static_cast<std::size_t>(lowest));
    for (std::size_t next = 0; next < region.size(); ++next) {
        const SectorNumber sector = region[next];
        auto join = [&](SectorNumber other) {
            if (IsSectorNumber(other) && held[static_cast<std::size_t>(other)] &&
                !taken[static_cast<std::size_t>(other)]) {
                taken.set(static_cast<std::size_t>(other));
                region.push_back(other);
            }
        };
        for (const WarpNode* node = Universe[sector].warps; node != nullptr; node = node->next) {
            join(node->target);
        }
        for (SectorNumber source : leadingIn[static_cast<std::size_t>(sector)]) {
            join(source);
        }
    }
    return region;
}

} // namespace

std::vector<UnjoinedRegion> LayOutUnjoinedRegions() {
    const SectorSet held = UnjoinedSectors();
    std::vector<std::vector<SectorNumber>> leadingIn(MaxSector + 1);
    for (SectorNumber number = 1; number <= MaxSector; ++number) {
        if (!held[static_cast<std::size_t>(number)]) {
            continue;
        }
        for (const WarpNode* node = Universe[number].warps; node != nullptr; node = node->next) {
            if (IsSectorNumber(node->target) && held[static_cast<std::size_t>(node->target)]) {
                leadingIn[static_cast<std::size_t>(node->target)].push_back(number);
            }
        }
    }
    const double pi = 4.0 * std::atan(1.0);
    std::vector<UnjoinedRegion> regions;
    SectorSet taken;
    for (SectorNumber lowest = 1; lowest <= MaxSector; ++lowest) {
        if (!held[static_cast<std::size_t>(lowest)] || taken[static_cast<std::size_t>(lowest)]) {
            continue;
        }
        SectorSet members;
        for (SectorNumber member : RegionOf(lowest, held, leadingIn, taken)) {
            members.set(static_cast<std::size_t>(member));
        }
        // As the map around sector 1 is laid out: level by level along the warps, each level
        // placed in the reverse of the order it was found in, on rings shared by all levels.
        // A sector that no warp from the centre reaches starts levels of its own, lowest
        // first, on the same rings.
        UnjoinedRegion region;
        Rings rings;
        SectorSet placed;
        for (SectorNumber start = lowest; start != 0;) {
            placed.set(static_cast<std::size_t>(start));
            region.sectors.push_back({start, 1, {}});
            if (start != lowest) {
                region.sectors.back().place = NextSlot(rings, pi);
            }
            std::vector<SectorNumber> current{start};
            for (std::uint8_t level = 2; !current.empty();
                 level = level < HighestMapLevel ? level + 1 : level) {
                std::vector<SectorNumber> found;
                for (SectorNumber sector : current) {
                    for (const WarpNode* node = Universe[sector].warps; node != nullptr;
                         node = node->next) {
                        const SectorNumber target = node->target;
                        if (IsSectorNumber(target) && members[static_cast<std::size_t>(target)] &&
                            !placed[static_cast<std::size_t>(target)]) {
                            placed.set(static_cast<std::size_t>(target));
                            found.push_back(target);
                        }
                    }
                }
                current.assign(found.rbegin(), found.rend());
                for (SectorNumber sector : current) {
                    region.sectors.push_back({sector, level, NextSlot(rings, pi)});
                }
            }
            start = 0;
            for (SectorNumber other = lowest; other <= MaxSector; ++other) {
                if (members[static_cast<std::size_t>(other)] &&
                    !placed[static_cast<std::size_t>(other)]) {
                    start = other;
                    break;
                }
            }
        }
        regions.push_back(std::move(region));
    }
    return regions;
}

} // namespace zorbix
