// The main menu: start-up, the menu loop and shutdown of a whole run.
#pragma once

#include "universe/universe.h"

namespace zorbix {

// Runs Zorbix with the command-line arguments and gives the exit status.
int RunZorbix(int argc, char** argv);

// Whether the map can be centred on the sector: it has a place away from the origin, or it
// is sector 1, the origin itself, with a known warp.
bool HasMapPosition(SectorNumber sector);

} // namespace zorbix
