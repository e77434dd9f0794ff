#include "reports/statistics.h"

namespace zorbix {

void ListPortSectors() {}
void ListPlanetSectors() {}
void ListKnownSectors() {}
void ListScannedSectors() {}

} // namespace zorbix
