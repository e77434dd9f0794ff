// Searches by port type: 0 HFS, 1 Equip, 2 Org, 3 Ore, 4 Other, 5 None.
#pragma once

#include "reports/graph.h"

#include <string>

namespace zorbix {

// Reports every sector whose port is of the type, then their count.
void ListPortsOfType(int portType);

// Lists every warp from a port of the first type to a port of the second, each pair once.
void ListAdjacentPorts(int firstType, int secondType);

// Appends the line ListAdjacentPorts writes for the pair, without its line end.
void AppendPortPairLine(std::string& out, const PortPair& pair);

} // namespace zorbix
