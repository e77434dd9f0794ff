// Lays the universe out as rings around sector 1, in order of warp distance.
#pragma once

#include "universe/universe.h"

#include <cstdint>
#include <vector>

namespace zorbix {

constexpr double RingSpacing = 32.0;
constexpr double MapYScale = 0.5;

// The level counter stops here: sectors this many levels out or farther share it.
constexpr std::uint8_t HighestMapLevel = 255;

// Gives every sector reachable from sector 1 its map level and position, and writes the
// progress to the console unless told not to.
void RecalculateMap(bool writeProgress = true);

// A position on the map, in map units.
struct MapPlace {
    std::int16_t x = 0;
    std::int16_t y = 0;
};

// A sector of a region laid out apart from the map: its level counted from the region's
// centre, 1 there, and its place relative to that centre.
struct RegionSector {
    SectorNumber sector = 0;
    std::uint8_t level = 0;
    MapPlace place;
};

// Sectors known but not placed on the map, joined to each other by warps either way.
struct UnjoinedRegion {
    std::vector<RegionSector> sectors; // the centre, the region's lowest sector, first
};

// Lays out each region that the map around sector 1 does not reach, in rings of its own
// around its lowest sector by the map's own rules, in ascending order of their lowest
// sectors. The universe, its map places included, is not changed.
std::vector<UnjoinedRegion> LayOutUnjoinedRegions();

// Whether the map can be centred on the sector: it has a place away from the origin, or it
// is sector 1, the origin itself, with a known warp.
bool HasMapPosition(SectorNumber sector);

} // namespace zorbix
