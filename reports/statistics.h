// Lists and counts of the sectors with ports, with planets, known and scanned.
#pragma once

namespace zorbix {

void ListPortSectors();
void ListPlanetSectors();
void ListKnownSectors();
void ListScannedSectors();

} // namespace zorbix
