#include "journal/merge.h"

#include "platform/terminal.h"

#include <string>

namespace zorbix {

namespace {

// The port and planet of the display into the stored record, once its warps are in.
void MergeShown(SectorNumber displaySector, SectorRecord& stored, const SectorRecord& pending) {
    if (stored.portClass == NoPort) {
        if (pending.portClass != NoPort) {
            stored.portClass = pending.portClass;
            stored.portName.assign(pending.portName, 0, MaxNameLength);
        }
    } else if (stored.portName != pending.portName) {
        // The stored port is kept; the user only learns that the game now names it otherwise.
        ConsoleWriteLine("Old = " + stored.portName + "(" + std::to_string(displaySector) +
                         "), New = " + pending.portName);
    }

    // Nearly every display shows the planet already stored: no copy then.
    std::string_view planet = std::string_view(pending.planetName).substr(0, MaxNameLength);
    if (stored.planetName != planet) {
        stored.planetName.assign(planet);
    }
}

} // namespace

bool MergeSector(SectorNumber displaySector, SectorRecord& pending) {
    if (displaySector < 0 || displaySector > MaxSector) {
        FreeWarps(pending.warps); // no record to give them to
        return false;
    }
    SectorRecord& stored = Universe[displaySector];
    bool newlyScanned = stored.scanned == 0;
    stored.scanned = 1;

    TakeWarps(stored, pending.warps); // the first list is taken over whole

    MergeShown(displaySector, stored, pending);
    return newlyScanned;
}

bool MergeSector(SectorNumber displaySector, const SectorRecord& pending,
                 std::span<const SectorNumber> warps) {
    if (displaySector < 0 || displaySector > MaxSector) {
        return false;
    }
    SectorRecord& stored = Universe[displaySector];
    bool newlyScanned = stored.scanned == 0;
    stored.scanned = 1;

    for (SectorNumber target : warps) {
        AddWarp(stored, target); // passes over the targets the list holds
    }

    MergeShown(displaySector, stored, pending);
    return newlyScanned;
}

} // namespace zorbix
