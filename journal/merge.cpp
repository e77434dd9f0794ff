#include "journal/merge.h"

#include "platform/terminal.h"

#include <string>

namespace zorbix {

bool MergeSector(SectorNumber displaySector, SectorRecord& pending) {
    if (displaySector < 0 || displaySector > MaxSector) {
        FreeWarps(pending.warps); // no record to give them to
        return false;
    }
    SectorRecord& stored = Universe[displaySector];
    bool newlyScanned = stored.scanned == 0;
    stored.scanned = 1;

    TakeWarps(stored, pending.warps); // the first list is taken over whole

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

    stored.planetName.assign(pending.planetName, 0, MaxNameLength);
    return newlyScanned;
}

} // namespace zorbix
