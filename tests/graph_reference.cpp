/*
 * Computes jumps and paths between sectors in the plainest way and builds random universes to try
 * them on. RunPasses reads the global Universe and returns jumps and parents by sector number;
 * NearestFirst and PathOf work from that result alone. RandomUniverse replaces what Universe
 * holds, so passes run before it no longer describe it.
 */
#include "graph_reference.h"

#include "test_support.h"

#include <algorithm>
#include <array>
#include <string>

namespace zorbix::reference {

Passes RunPasses(int start, const std::vector<bool>& avoided, int destination) {
    constexpr int Limit = 100;
    // Level 0 marks a sector not reached yet; otherwise the level is the jump count plus one, so
    // the start has 1.
    std::vector<int> level(MaxSector + 1, 0);
    Passes passes;
    passes.parent.assign(MaxSector + 1, 0);
    level[static_cast<std::size_t>(start)] = 1;
    int currentLevel = 1;
    bool found = false;
    do {
        // Ascending order makes the lowest-numbered sector of a level the parent when several lead
        // to the same target. Once found is set, the current sector's remaining targets are still
        // handled before the scan ends.
        for (int i = 1; i <= MaxSector && !found; ++i) {
            if (level[static_cast<std::size_t>(i)] != currentLevel) {
                continue;
            }
            for (SectorNumber t : test::Targets(Universe[static_cast<std::size_t>(i)].warps)) {
                const auto at = static_cast<std::size_t>(t);
                // An empty list avoids nothing and must not be indexed. The start already has a
                // level, so it is never tested against the list.
                if (level[at] == 0 && (avoided.empty() || !avoided[at])) {
                    passes.parent[at] = i;
                    level[at] = currentLevel + 1;
                    found = found || t == destination;
                }
            }
        }
        ++currentLevel;
    } while (!found && currentLevel != Limit);
    // A sector first reached in the last pass, 99 jumps out, lies beyond the limit.
    passes.jumps.assign(MaxSector + 1, -1);
    for (int s = 1; s <= MaxSector; ++s) {
        const int l = level[static_cast<std::size_t>(s)];
        if (l >= 1 && l < Limit) {
            passes.jumps[static_cast<std::size_t>(s)] = l - 1;
        }
    }
    return passes;
}

std::vector<int> NearestFirst(const Passes& passes) {
    std::vector<int> order;
    for (int jumps = 0; jumps < 99; ++jumps) {
        for (int s = 1; s <= MaxSector; ++s) {
            if (passes.jumps[static_cast<std::size_t>(s)] == jumps) {
                order.push_back(s);
            }
        }
    }
    return order;
}

std::vector<SectorNumber> PathOf(const Passes& passes, int sector) {
    std::vector<SectorNumber> path;
    // The last pass records a parent even for sectors 99 jumps out, so jumps, not parent, decides
    // whether there is a path.
    if (passes.jumps[static_cast<std::size_t>(sector)] < 0) {
        return path;
    }
    for (int s = sector; s != 0; s = passes.parent[static_cast<std::size_t>(s)]) {
        path.insert(path.begin(), static_cast<SectorNumber>(s));
    }
    return path;
}

void RandomUniverse(std::mt19937& random) {
    test::ResetUniverse();
    InitUniverse();
    // Every choice draws from the one generator, so adding or reordering a draw changes all that
    // follows for the same seed.
    auto pick = [&random](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    const std::array<const char*, 6> portNames = {"Depot",     "Haven",    "Ore Forge",
                                                  "depot two", "Far Post", "HAVEN Rest"};
    const std::array<const char*, 4> planetNames = {"Rock", "Aurora", "Old Depot", "ice"};
    auto fill = [&](int sector, int low, int high) {
        SectorRecord& record = Universe[static_cast<std::size_t>(sector)];
        if (pick(0, 4) == 0) {
            return; // seen at most as a warp's target
        }
        record.scanned = pick(0, 5) != 0 ? 1 : 0;
        record.portClass = static_cast<PortClass>(pick(0, 9));
        if (record.portClass != NoPort) {
            record.portName = portNames[static_cast<std::size_t>(pick(0, 5))];
        }
        if (pick(0, 6) == 0) {
            record.planetName = planetNames[static_cast<std::size_t>(pick(0, 3))];
        }
        for (int warps = pick(1, 4); warps > 0; --warps) {
            const int target = pick(low, high);
            AddWarp(record, static_cast<SectorNumber>(target));
            // About half the warps also get a way back, even from a target that fill skipped or
            // has not come to yet.
            if (pick(0, 1) == 0) {
                AddWarp(Universe[static_cast<std::size_t>(target)],
                        static_cast<SectorNumber>(sector));
            }
        }
    };
    for (int sector = 1; sector <= 600; ++sector) {
        fill(sector, 1, 600);
    }
    // Targets and ways back above stay within 1 to 600, so no main sector leads here.
    for (int sector = 601; sector <= MaxSector; ++sector) {
        fill(sector, 601, MaxSector);
        // Into the main part, one way only.
        if (pick(0, 9) == 0) {
            AddWarp(Universe[static_cast<std::size_t>(sector)],
                    static_cast<SectorNumber>(pick(1, 600)));
        }
    }
}

} // namespace zorbix::reference
