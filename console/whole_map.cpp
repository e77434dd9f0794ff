/*
 * Builds a title for each sector number from its report and hands the titles, with the chosen
 * centre, to the SVG writer.
 */
#include "console/whole_map.h"

#include "map/layout.h"
#include "map/svg_picture.h"
#include "reports/sector_report.h"
#include "terminal/console_text.h"

namespace zorbix {

SectorTitles WholeMapTitles() {
    const WarpsLeadingIn leadingIn = FindWarpsLeadingIn();
    // One slot more than MaxSector, so that a sector's number is its index; the loop leaves slot 0
    // alone.
    SectorTitles titles(MaxSector + 1);
    for (SectorNumber number = 1; number <= MaxSector; ++number) {
        std::string& title = titles[static_cast<std::size_t>(number)];
        title = SectorReportText(number, leadingIn);
        if (title.empty()) {
            title = "Sector " + std::to_string(number); // no warp known: no report
        }
    }
    return titles;
}

bool WriteWholeMapPicture(SectorNumber centre, const std::string& fileName) {
    // A centre of 0 names no sector, so it skips the position check.
    if (centre != 0 && !HasMapPosition(centre)) {
        ConsoleWriteLine("Sector has not yet been scanned.");
        return false;
    }
    return WriteMapSvg(centre, fileName, WholeMapTitles());
}

} // namespace zorbix
