// Entering one sector display, as the parser collected it, into the universe.
#pragma once

#include "universe/universe.h"

#include <span>

namespace zorbix {

// Merges the display of displaySector (its portClass, portName and planetName in pending,
// the warp targets it shows in their order, repeats included) into the universe: the sector
// becomes scanned, its warps grow by the targets it does not hold yet, a first port is
// recorded, a known port shown under another name writes the line
// "Old = <stored>(<sector>), New = <shown>", and the planet follows the display. True when
// the sector had not been scanned before.
bool MergeSector(SectorNumber displaySector, const SectorRecord& pending,
                 std::span<const SectorNumber> warps);

} // namespace zorbix
