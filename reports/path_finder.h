// The shortest chain of warps from one sector to another.
#pragma once

#include "universe/universe.h"

namespace zorbix {

// The pass count at which the search gives up: paths of at most 98 jumps are found.
constexpr int PathSearchLimit = 100;

// Writes the path and its jump count to the report output, or a short answer to the console.
void FindPath(SectorNumber start, SectorNumber destination);

} // namespace zorbix
