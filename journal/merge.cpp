#include "journal/merge.h"

#include "platform/terminal.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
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

namespace {

// Eight bytes of text as a word whose lowest byte is the first, on either byte order.
std::uint64_t Eight(const char* text) {
    std::uint64_t word = 0;
    std::memcpy(&word, text, 8);
    if constexpr (std::endian::native == std::endian::big) {
        word = __builtin_bswap64(word);
    }
    return word;
}

// The bits of the first count (at most 8) bytes of a word from Eight.
std::uint64_t FirstBytes(std::size_t count) {
    return count >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * count)) - 1;
}

// Whether the names are alike: their texts are compared as two words each, the bytes past
// their length left out.
bool SameName(const ShownName& one, const ShownName& other) {
    static_assert(MaxNameLength == 16, "a name is two words");
    std::size_t length = one.length;
    if (length != other.length) {
        return false;
    }
    const char* left = one.text.data();
    const char* right = other.text.data();
    std::uint64_t first = (Eight(left) ^ Eight(right)) & FirstBytes(length);
    std::uint64_t second =
        (Eight(left + 8) ^ Eight(right + 8)) & FirstBytes(length > 8 ? length - 8 : 0);
    return (first | second) == 0;
}

} // namespace

bool SameShown(const DisplayShown& one, const DisplayShown& other) {
    return one.portClass == other.portClass && SameName(one.portName, other.portName) &&
           SameName(one.planetName, other.planetName);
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
