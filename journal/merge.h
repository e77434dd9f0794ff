// Entering one sector display, as the parser collected it, into the universe.
#pragma once

#include "universe/universe.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace zorbix {

// A name as a display shows it, cut to MaxNameLength characters; held in the record itself,
// as it is set for nearly every display.
struct ShownName {
    std::array<char, MaxNameLength> text{};
    std::uint8_t length = 0;
};

static_assert(MaxNameLength <= UINT8_MAX, "a name's length is held in a byte");

std::string_view NameText(const ShownName& name);
// Sets name to the first MaxNameLength characters of text.
void SetName(ShownName& name, std::string_view text);

// What a display shows of its sector's port and planet.
struct DisplayShown {
    PortClass portClass = NoPort;
    ShownName portName;
    ShownName planetName;
};

// What one merge did to the universe.
struct MergeResult {
    bool newlyScanned = false; // the sector had not been scanned before
    bool changed = false;      // the sector's record holds something it did not before
};

// Merges the display of displaySector (what it shows of port and planet, and the warp
// targets it shows in their order, repeats included) into the universe: the sector becomes
// scanned, its warps grow by the targets it does not hold yet, a first port is recorded, a
// known port shown under another name writes the line
// "Old = <stored>(<sector>), New = <shown>", and the planet follows the display. A sector
// above MaxSector is left out: nothing changes.
MergeResult MergeSector(SectorNumber displaySector, const DisplayShown& shown,
                        std::span<const SectorNumber> warps);

} // namespace zorbix
