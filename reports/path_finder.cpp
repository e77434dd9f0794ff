#include "reports/path_finder.h"

namespace zorbix {

void FindPath(SectorNumber, SectorNumber) {}

} // namespace zorbix
