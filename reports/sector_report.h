// The full display of one sector, and its compact bracketed tag.
#pragma once

#include "universe/universe.h"

#include <string>

namespace zorbix {

// Writes the sector's display to the report output; nothing for a sector without warps.
void WriteSectorReport(SectorNumber sector);

// Writes the sector's tag, such as "[  5=3]", with nothing before or after it.
void WriteSectorTag(SectorNumber sector);

// The tag WriteSectorTag writes.
std::string SectorTag(SectorNumber sector);

} // namespace zorbix
