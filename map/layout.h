// Lays the universe out as rings around sector 1, in order of warp distance.
#pragma once

namespace zorbix {

constexpr double RingSpacing = 32.0;
constexpr double MapYScale = 0.5;

// Gives every sector reachable from sector 1 its map level and position, and writes the
// progress to the console.
void RecalculateMap();

} // namespace zorbix
