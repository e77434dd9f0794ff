#include "map/display.h"

namespace zorbix {

void RegisterGraphicsDrivers() {}

void ShowMap(SectorNumber) {}

void CloseGraphicsIfOpen() {}

} // namespace zorbix
