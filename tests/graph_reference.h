// The path finder's passes written from the rules alone, one scan of every sector per pass,
// and universes made at random, to hold the program's graph answers against. Nothing of it
// is tuned, and it shares nothing with the program's search.
#pragma once

#include "universe/universe.h"

#include <random>
#include <vector>

namespace zorbix::reference {

// What the passes from a start found: for each sector, its jumps from the start (-1 when not
// reached within 98) and the sector that first reached it (0 for none).
struct Passes {
    std::vector<int> jumps;
    std::vector<int> parent;
};

// Runs the passes over the program's universe from the start, never entering an avoided
// sector (indexed by sector number), until the destination is reached (0: never) or the
// pass counter reaches its limit of 100.
Passes RunPasses(int start, const std::vector<bool>& avoided = {}, int destination = 0);

// The sectors reached, nearest first, equally near in ascending order.
std::vector<int> NearestFirst(const Passes& passes);

// The chain of first reachers from the start to the sector; empty when it was not reached.
std::vector<SectorNumber> PathOf(const Passes& passes, int sector);

// Fills the program's universe, reset first, with one made at random: a main part of
// sectors 1 to 600 with one-way and two-way warps, sectors only seen as warp targets, a part
// of 601 to 1000 that warps into the main part but is never reached from it, ports of every
// class and names of ports and planets.
void RandomUniverse(std::mt19937& random);

} // namespace zorbix::reference
