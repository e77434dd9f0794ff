/*
 * Folds one parsed sector display into the stored Universe record and reports what that altered,
 * with the small helpers that read and fill the fixed-size names a display carries.
 */
#include "journal/merge.h"

#include "terminal/console_text.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace zorbix {

std::string_view NameText(const ShownName& name) {
    return {name.text.data(), name.length};
}

void SetName(ShownName& name, std::string_view text) {
    // Bytes past the new length keep what they held, so the text is read through NameText only.
    std::size_t length = std::min(text.size(), MaxNameLength);
    text.copy(name.text.data(), length);
    name.length = static_cast<std::uint8_t>(length);
}

MergeResult MergeSector(SectorNumber displaySector, const DisplayShown& shown,
                        std::span<const SectorNumber> warps) {
    MergeResult result;
    // Checked before Universe is indexed; both flags of the result stay false.
    if (displaySector < 0 || displaySector > MaxSector) {
        return result;
    }
    SectorRecord& stored = Universe[displaySector];
    result.newlyScanned = stored.scanned == 0;
    // A nonzero mark other than 1 counts as a change, though not as a first scan.
    result.changed = stored.scanned != 1;
    stored.scanned = 1;

    for (SectorNumber target : warps) {
        // Targets 5, 9, 5 for a sector holding 9 add 5 once.
        if (!HoldsWarp(stored, target)) {
            AddWarp(stored, target);
            result.changed = true;
        }
    }

    std::string_view portName = NameText(shown.portName);
    if (stored.portClass == NoPort) {
        if (shown.portClass != NoPort) {
            stored.portClass = shown.portClass;
            stored.portName.assign(portName);
            result.changed = true;
        }
    } else if (stored.portName != portName) {
        // The stored port is kept; the user only learns that the game now names it otherwise.
        ConsoleWriteLine("Old = " + stored.portName + "(" + std::to_string(displaySector) +
                         "), New = " + std::string(portName));
    }

    // Nearly every display shows the planet already stored: no copy then.
    std::string_view planet = NameText(shown.planetName);
    // A display without a planet gives an empty name, which clears the stored one.
    if (stored.planetName != planet) {
        stored.planetName.assign(planet);
        result.changed = true;
    }
    return result;
}

} // namespace zorbix
