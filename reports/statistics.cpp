#include "reports/statistics.h"

#include "reports/report_output.h"
#include "reports/sector_report.h"
#include "universe/universe.h"

namespace zorbix {

namespace {

constexpr int TagsPerLine = 10;

// Reports every sector that passes the test and counts them, also those whose report is
// empty because none of their warps is known.
void ListSectors(bool (*selected)(const SectorRecord&), const char* label) {
    int count = 0;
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

// Sector 1 sits at the origin too, so the seen count adds it by itself.
bool IsAwayFromOrigin(const SectorRecord& record) {
    return record.mapX != 0 || record.mapY != 0;
}

} // namespace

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
