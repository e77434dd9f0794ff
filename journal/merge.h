// Entering one sector display, as the parser collected it, into the universe.
#pragma once

#include "universe/universe.h"

#include <span>

namespace zorbix {

// Merges the display of displaySector held in pending (its portClass, portName, planetName
// and warps) into the universe: the sector becomes scanned, its warps grow, a first port is
// recorded, a known port shown under another name writes the line
// "Old = <stored>(<sector>), New = <shown>", and the planet follows the display. The pending
// warp list is taken over or freed; pending.warps is null afterwards. True when the sector
// had not been scanned before.
bool MergeSector(SectorNumber displaySector, SectorRecord& pending);

// The same with the display's warp targets given in their order, repeats included, instead
// of as pending.warps, which is left as it is.
bool MergeSector(SectorNumber displaySector, const SectorRecord& pending,
                 std::span<const SectorNumber> warps);

} // namespace zorbix
