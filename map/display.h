// The map on a graphics screen around a chosen sector.
#pragma once

#include "universe/universe.h"

namespace zorbix {

// Registers the graphics drivers built into the program; ends the run if one fails.
void RegisterGraphicsDrivers();

// Opens graphics, draws the map around the centre and waits for the user's keys there.
// When graphics cannot be opened only the error line is written.
void ShowMap(SectorNumber centre);

// Closes the graphics screen if a map is shown, so that the run can end from its key loop.
void CloseGraphicsIfOpen();

} // namespace zorbix
