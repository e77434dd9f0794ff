// The universe as a graph: how far sectors are by their warps, which ports belong to a port
// type, and which ports of two types are neighbours. Every answer is a plain record; the
// menus' reports, the questions and their documents format it.
#pragma once

#include "universe/universe.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zorbix {

// The pass count at which the path finder gives up: paths of at most 98 jumps are found.
constexpr int PathSearchLimit = 100;
constexpr int MostJumps = PathSearchLimit - 2;

// What the path finder's passes reach from a start, never entering an avoided sector.
struct Reach {
    SectorNumber start = 0;
    // For each sector, its jumps from the start, or -1 when it is not reached within
    // MostJumps; and the sector it is first reached from (0 for the start and the unreached).
    // Of the sectors a jump closer to the start, the lowest-numbered with a warp to it wins.
    std::array<std::int16_t, MaxSector + 1> jumps{};
    std::array<SectorNumber, MaxSector + 1> parent{};
    // The sectors reached, the start first, then nearest first and equally near ascending.
    std::vector<SectorNumber> order;
};

// The passes from the start. With a destination they stop once it is reached, so that only
// the sectors nearer than it are certain to be complete.
Reach ReachFrom(SectorNumber start, const SectorSet& avoided = SectorSet(),
                SectorNumber destination = 0);

// The path the path finder shows from the reach's start to the sector, both ends included;
// empty when the sector was not reached.
std::vector<SectorNumber> PathTo(const Reach& reach, SectorNumber sector);

// The path finder's answer from one sector to another.
enum class PathOutcome {
    NoWarps,      // the start has no known warp
    AlreadyThere, // the start is the destination
    NotFound,     // not reachable within MostJumps
    Found,
};
struct PathSearch {
    PathOutcome outcome = PathOutcome::NotFound;
    std::vector<SectorNumber> path; // start to destination; just the start when already there
};
PathSearch SearchPath(SectorNumber start, SectorNumber destination,
                      const SectorSet& avoided = SectorSet());

// The port types: 0 HFS, 1 Equip, 2 Org, 3 Ore, 4 Other, 5 None (no port known).
constexpr int PortTypeCount = 6;
constexpr std::array<std::string_view, PortTypeCount> PortTypeNames = {"HFS", "Equip", "Org",
                                                                       "Ore", "Other", "None"};

// Whether the port class (NoPort for none) belongs to the port type.
bool PortClassInType(PortClass portClass, int portType);

// Whether the sector's port class belongs to the port type.
bool PortTypeMatches(SectorNumber sector, int portType);

// A warp from a port of the first type to a port of the second.
struct PortPair {
    SectorNumber from = 0;
    SectorNumber to = 0;
    bool twoWay = false; // the warp back exists too

    bool operator==(const PortPair&) const = default;
};

// Every such warp, each pair once: by the sector it leaves, ascending, then in the order of
// its warps; a two-way pair whose sectors both match both types comes from the lower one.
std::vector<PortPair> AdjacentPortPairs(int firstType, int secondType);

} // namespace zorbix
