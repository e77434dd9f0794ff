// Lays the universe out as rings around sector 1, in order of warp distance.
#pragma once

#include "universe/universe.h"

#include <cstdint>

namespace zorbix {

constexpr double RingSpacing = 32.0;
constexpr double MapYScale = 0.5;

// The level counter stops here: sectors this many levels out or farther share it.
constexpr std::uint8_t HighestMapLevel = 255;

// Gives every sector reachable from sector 1 its map level and position, and writes the
// progress to the console unless told not to.
void RecalculateMap(bool writeProgress = true);

// Whether the map can be centred on the sector: it has a place away from the origin, or it
// is sector 1, the origin itself, with a known warp.
bool HasMapPosition(SectorNumber sector);

} // namespace zorbix
