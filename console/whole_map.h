// The picture of the whole map, each sector titled with its report.
#pragma once

#include "map/svg_picture.h"
#include "universe/universe.h"

#include <string>

namespace zorbix {

// Writes the SVG picture of every placed sector to the file, the centre ringed when it is
// not 0. False after the console line "Sector has not yet been scanned." for a centre
// without a map position, or the line of a picture not written.
bool WriteWholeMapPicture(SectorNumber centre, const std::string& fileName);

// Each sector's hover text: its report, or its number where no warp of it is known.
SectorTitles WholeMapTitles();

} // namespace zorbix
