/*
 * Walks the sectors in ascending order, writes those that pass a test and ends with a count. The
 * port, planet and known listings differ only in the test and label they give ListSectors, which
 * writes full displays. The scanned listing has its own loop, since it writes tags in rows and
 * counts seen sectors in the same pass.
 */
#include "reports/statistics.h"

#include "reports/report_output.h"
#include "reports/sector_report.h"
#include "universe/universe.h"

namespace zorbix {

namespace {

constexpr int TagsPerLine = 10;

// Sector 1 sits at the origin too, so the seen count adds it by itself.
bool IsAwayFromOrigin(const SectorRecord& record) {
    return record.mapX != 0 || record.mapY != 0;
}

} // namespace

void ListSectors(const std::function<bool(const SectorRecord&)>& selected, std::string_view label) {
    int count = 0;
    // Found once here, since finding it anew for each selected sector would repeat the pass over
    // all lists.
    const WarpsLeadingIn leadingIn = FindWarpsLeadingIn();
    for (SectorNumber sector = 1; sector <= MaxSector; ++sector) {
        if (selected(Universe[sector])) {
            WriteSectorReport(sector, leadingIn);
            ++count;
        }
    }
    ReportWrite(label);
    ReportWriteNumber(count);
    ReportEndLine();
}

void ListPortSectors() {
    ListSectors(HasPort, "Number of known ports: ");
}

void ListPlanetSectors() {
    ListSectors(HasPlanet, "Number of known planets: ");
}

void ListKnownSectors() {
    ListSectors(IsKnown, "Number of known sectors: ");
}

void ListScannedSectors() {
    int scannedCount = 0;
    int column = 0;
    int seenCount = 0;
    for (SectorNumber sector = 1; sector <= MaxSector; ++sector) {
        const SectorRecord& record = Universe[sector];
        if (IsScanned(record)) {
            WriteSectorTag(sector);
            ++scannedCount;
            ++column;
            if (column == TagsPerLine) {
                // The tenth tag ends its line without a trailing space.
                ReportEndLine();
                column = 0;
            } else {
                ReportWrite(" ");
            }
        }
        if (IsAwayFromOrigin(record)) {
            ++seenCount;
        }
    }
    // Closes a partly filled row: 23 tags leave three on it. When the last row is full, this gives
    // an empty line before the totals.
    ReportEndLine();
    ReportWrite("Number of scanned sectors: ");
    ReportWriteNumber(scannedCount);
    ReportEndLine();
    // Sector 1 sits at the origin of the map, so the position test never counts it.
    ReportWrite("Number of seen sectors:    ");
    ReportWriteNumber(seenCount + 1);
    ReportEndLine();
}

} // namespace zorbix
