#include "reports/port_search.h"

namespace zorbix {

bool PortTypeMatches(SectorNumber, int) {
    return false;
}

void ListPortsOfType(int) {}

void ListAdjacentPorts(int, int) {}

} // namespace zorbix
