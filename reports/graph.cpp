/*
 * Searches the global Universe breadth first for distances and paths, and scans it for
 * neighbouring ports. SearchPath checks the two ends, lets ReachFrom run until the destination
 * turns up, and has PathTo walk the recorded parents back to the start. PathTo therefore needs a
 * Reach that ReachFrom has filled. The port functions share one classification, PortClassInType,
 * which AdjacentPortPairs applies to the two ends of a warp.
 */
#include "reports/graph.h"

#include <algorithm>
#include <cstddef>

namespace zorbix {

// One pass per jump, as the path finder takes them: each pass expands the sectors the one
// before reached, in ascending order, and the first to reach a sector keeps it. A queue that
// is sorted level by level gives the same passes without scanning every sector each time.
Reach ReachFrom(SectorNumber start, const SectorSet& avoided, SectorNumber destination) {
    Reach reach;
    // The -1 also serves as the "not visited" mark. Left at 0, every sector would look reached
    // already and the search would end at the start.
    reach.jumps.fill(-1);
    reach.start = start;
    if (!IsSectorNumber(start)) {
        return reach;
    }
    reach.jumps[static_cast<std::size_t>(start)] = 0;
    reach.order.push_back(start);
    std::size_t levelBegin = 0;
    // A pass expands order[levelBegin, levelEnd) and appends behind it. If 1 warps to 7 and 3,
    // order becomes 1, 7, 3 and is sorted to 1, 3, 7; the next pass takes 3 before 7, so a sector
    // both lead to gets parent 3. A pass that adds nothing ends the loop.
    for (int jumps = 1; jumps <= MostJumps && levelBegin < reach.order.size(); ++jumps) {
        const std::size_t levelEnd = reach.order.size();
        for (std::size_t at = levelBegin; at < levelEnd; ++at) {
            // Read by index because push_back below can move the vector's storage and would
            // invalidate an iterator.
            const SectorNumber from = reach.order[at];
            for (const WarpNode* node = Universe[static_cast<std::size_t>(from)].warps;
                 node != nullptr; node = node->next) {
                const SectorNumber to = node->target;
                if (!IsSectorNumber(to)) {
                    continue;
                }
                const auto index = static_cast<std::size_t>(to);
                // Only sectors entered by a warp are tested against avoided, so an avoided start
                // is still searched from, while an avoided destination is never reached.
                if (reach.jumps[index] >= 0 || avoided[index]) {
                    continue;
                }
                reach.jumps[index] = static_cast<std::int16_t>(jumps);
                reach.parent[index] = from;
                reach.order.push_back(to);
                if (to == destination) {
                    // The unfinished level is sorted as well, so that order stays ascending within
                    // it even though some equally near sectors may be absent.
                    std::sort(reach.order.begin() + static_cast<std::ptrdiff_t>(levelEnd),
                              reach.order.end());
                    return reach;
                }
            }
        }
        std::sort(reach.order.begin() + static_cast<std::ptrdiff_t>(levelEnd), reach.order.end());
        levelBegin = levelEnd;
    }
    return reach;
}

std::vector<SectorNumber> PathTo(const Reach& reach, SectorNumber sector) {
    std::vector<SectorNumber> path;
    if (!IsSectorNumber(sector) || reach.jumps[static_cast<std::size_t>(sector)] < 0) {
        return path;
    }
    // The start's parent is 0, which ends the walk. With parents 9 to 3 and 3 to 1 the loop
    // collects 9, 3, 1, and the reversal gives 1, 3, 9.
    for (SectorNumber at = sector; at != 0; at = reach.parent[static_cast<std::size_t>(at)]) {
        path.push_back(at);
    }
    std::reverse(path.begin(), path.end());
    return path;
}

PathSearch SearchPath(SectorNumber start, SectorNumber destination, const SectorSet& avoided) {
    PathSearch search;
    // Tested before the comparison of the ends, so a start without known warps answers NoWarps
    // even when it is also the destination.
    if (!IsSectorNumber(start) || !IsKnown(Universe[static_cast<std::size_t>(start)])) {
        search.outcome = PathOutcome::NoWarps;
        return search;
    }
    if (start == destination) {
        search.outcome = PathOutcome::AlreadyThere;
        search.path = {start};
        return search;
    }
    if (!IsSectorNumber(destination)) {
        search.outcome = PathOutcome::NotFound;
        return search;
    }
    search.path = PathTo(ReachFrom(start, avoided, destination), destination);
    search.outcome = search.path.empty() ? PathOutcome::NotFound : PathOutcome::Found;
    return search;
}

// An unknown type number matches no class, so a search for one comes back empty instead of
// failing.
bool PortClassInType(PortClass portClass, int portType) {
    switch (portType) {
    case 0:
        return portClass == 0;
    case 1:
        return TradesIn(portClass, Goods::Equip);
    case 2:
        return TradesIn(portClass, Goods::Org);
    case 3:
        return TradesIn(portClass, Goods::Ore);
    case 4:
        return portClass == 8;
    case 5:
        return portClass == NoPort;
    default:
        return false;
    }
}

// The range test comes before the array access. AdjacentPortPairs relies on it to drop warp
// targets that are not sector numbers before it indexes Universe with them.
bool PortTypeMatches(SectorNumber sector, int portType) {
    if (!IsSectorNumber(sector)) {
        return false;
    }
    return PortClassInType(Universe[static_cast<std::size_t>(sector)].portClass, portType);
}

std::vector<PortPair> AdjacentPortPairs(int firstType, int secondType) {
    std::vector<PortPair> pairs;
    for (SectorNumber from = 1; from <= MaxSector; ++from) {
        if (!PortTypeMatches(from, firstType)) {
            continue;
        }
        for (const WarpNode* node = Universe[static_cast<std::size_t>(from)].warps; node != nullptr;
             node = node->next) {
            const SectorNumber to = node->target;
            if (!PortTypeMatches(to, secondType)) {
                continue;
            }
            // If 5 and 9 warp to each other and both match both types, the pass over 5 lists the
            // pair and the one over 9 skips it. Both type tests are needed: when only 9 matches
            // the first type, the pass over 5 listed nothing and the pair must be kept.
            const bool twoWay = HoldsWarp(Universe[static_cast<std::size_t>(to)], from);
            // The pass over the lower-numbered sector has listed this pair already.
            if (twoWay && from > to && PortTypeMatches(to, firstType) &&
                PortTypeMatches(from, secondType)) {
                continue;
            }
            pairs.push_back({from, to, twoWay});
        }
    }
    return pairs;
}

} // namespace zorbix
