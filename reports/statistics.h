// Lists and counts of the sectors with ports, with planets, known and scanned.
#pragma once

#include "universe/universe.h"

#include <functional>
#include <string_view>

namespace zorbix {

// Reports every sector 1..MaxSector whose record passes the test, then writes the label and
// their count, also counting those whose report is empty because none of their warps is
// known.
void ListSectors(const std::function<bool(const SectorRecord&)>& selected, std::string_view label);

void ListPortSectors();
void ListPlanetSectors();
void ListKnownSectors();
void ListScannedSectors();

} // namespace zorbix
