// Searches by port type: 0 HFS, 1 Equip, 2 Org, 3 Ore, 4 Other, 5 None.
#pragma once

#include "universe/universe.h"

namespace zorbix {

// Whether the sector's port class belongs to the port type.
bool PortTypeMatches(SectorNumber sector, int portType);

// Reports every sector whose port is of the type, then their count.
void ListPortsOfType(int portType);

// Lists every warp from a port of the first type to a port of the second, each pair once.
void ListAdjacentPorts(int firstType, int secondType);

} // namespace zorbix
