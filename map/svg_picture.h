// The whole map as an SVG picture: every placed sector as the map display draws it, and the
// regions that no warp joins to sector 1 beside it.
#pragma once

#include "universe/universe.h"

#include <string>
#include <string_view>
#include <vector>

namespace zorbix {

// Every picture begins with these bytes, and an earlier picture is known by them.
constexpr std::string_view SvgPictureStart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" baseProfile=\"full\"";

// The text each sector shows on hover, by sector number; an empty text shows none.
using SectorTitles = std::vector<std::string>;

// The picture: the map display's drawing of every placed sector on a screen that holds them
// all, each label titled, the warps into sectors not scanned dashed, one-way warps with an
// arrowhead at their target, the centre (when not 0) ringed, the regions not joined to
// sector 1 laid out beside it, and a legend. The universe is not changed.
std::string MapSvg(SectorNumber centre, const SectorTitles& titles);

// Writes the picture to the file, which is replaced only once it is complete and only when
// it is empty or an earlier picture, or to standard output for "-". False after the console
// line "Couldn't write picture " with the name and the reason.
bool WriteMapSvg(SectorNumber centre, const std::string& fileName, const SectorTitles& titles);

// Text for the document: escaped for XML, each name's bytes as ForEachNameCharacter reads
// them, and the characters XML cannot hold (controls but tab and line feed) as "?".
std::string XmlText(std::string_view text);

} // namespace zorbix
