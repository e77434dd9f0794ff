#include "journal/merge.h"

#include "platform/terminal.h"

#include <string>
#include <string_view>

namespace zorbix {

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
    return newlyScanned;
}

} // namespace zorbix
