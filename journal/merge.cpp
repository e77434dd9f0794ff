#include "journal/merge.h"

#include "platform/console_text.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace zorbix {

std::string_view NameText(const ShownName& name) {
    return {name.text.data(), name.length};
}

void SetName(ShownName& name, std::string_view text) {
    std::size_t length = std::min(text.size(), MaxNameLength);
    text.copy(name.text.data(), length);
    name.length = static_cast<std::uint8_t>(length);
}

bool SameShown(const DisplayShown& one, const DisplayShown& other) {
    return one.portClass == other.portClass && NameText(one.portName) == NameText(other.portName) &&
           NameText(one.planetName) == NameText(other.planetName);
}

bool MergeChangesNothing(SectorNumber displaySector, const DisplayShown& shown) {
    if (displaySector < 0 || displaySector > MaxSector) {
        return false;
    }
    const SectorRecord& stored = Universe[displaySector];
    bool samePort = stored.portClass == NoPort ? shown.portClass == NoPort
                                               : stored.portName == NameText(shown.portName);
    return stored.scanned == 1 && samePort && stored.planetName == NameText(shown.planetName);
}

bool MergeSector(SectorNumber displaySector, const DisplayShown& shown,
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

    std::string_view portName = NameText(shown.portName);
    if (stored.portClass == NoPort) {
        if (shown.portClass != NoPort) {
            stored.portClass = shown.portClass;
            stored.portName.assign(portName);
        }
    } else if (stored.portName != portName) {
        // The stored port is kept; the user only learns that the game now names it otherwise.
        ConsoleWriteLine("Old = " + stored.portName + "(" + std::to_string(displaySector) +
                         "), New = " + std::string(portName));
    }

    // Nearly every display shows the planet already stored: no copy then.
    std::string_view planet = NameText(shown.planetName);
    if (stored.planetName != planet) {
        stored.planetName.assign(planet);
    }
    return newlyScanned;
}

} // namespace zorbix
