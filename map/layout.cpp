#include "map/layout.h"

#include "platform/console_text.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace zorbix {

namespace {

struct LayoutState {
    double pi = 0.0;
    double ringRadius = 0.0;
    int slotsLeft = 0;
    double slotAngle = 0.0;
    std::uint8_t layoutLevel = 0;
    // Links of the level lists: the sector after each one in its list, 0 at the end.
    std::array<SectorNumber, MaxSector + 1> nextInLevel{};
    // The sectors not placed yet.
    SectorSet unplaced;
};

LayoutState layout;

void WriteLevelProgress(std::uint8_t level) {
    char text[16];
    std::snprintf(text, sizeof text, "\rLevel %2d ... ", level);
    ConsoleWrite(text);
}

// Marks every sector first reached from the current list and gives the head of the new
// list, which holds them in the reverse of the order they were found in.
SectorNumber NextLevel(SectorNumber currentHead) {
    SectorNumber newHead = 0;
    for (SectorNumber sector = currentHead; sector != 0; sector = layout.nextInLevel[sector]) {
        // A list that leads to no sector left is passed over: in a universe whose sectors
        // have hundreds of warps each, nearly every list is such a one.
        if ((Universe[sector].warpTargets & layout.unplaced).none()) {
            continue;
        }
        for (const WarpNode* node = Universe[sector].warps; node != nullptr; node = node->next) {
            SectorNumber target = node->target;
            if (!IsSectorNumber(target) || Universe[target].mapLevel != 0) {
                continue;
            }
            Universe[target].mapLevel = layout.layoutLevel;
            layout.unplaced.reset(static_cast<std::size_t>(target));
            layout.nextInLevel[target] = newHead;
            newHead = target;
        }
    }
    return newHead;
}

// Gives the sector the next free slot of the current ring, beginning a new ring when it is
// full.
void PlaceSector(SectorNumber sector) {
    if (layout.slotsLeft == 0) {
        layout.ringRadius = layout.ringRadius + RingSpacing;
        double ratio = RingSpacing / layout.ringRadius;
        layout.slotAngle = 2.0 * std::atan(std::sqrt(1.0 / (1.0 - ratio * ratio * 0.25) - 1.0));
        layout.slotsLeft = static_cast<int>(2.0 * layout.pi / layout.slotAngle);
        layout.slotAngle = 2.0 * layout.pi / layout.slotsLeft;
    }
    double angle = layout.slotsLeft * layout.slotAngle;
    SectorRecord& record = Universe[sector];
    record.mapX = static_cast<std::int16_t>(std::lround(layout.ringRadius * std::sin(angle)));
    record.mapY =
        static_cast<std::int16_t>(std::lround((MapYScale * layout.ringRadius) * std::cos(angle)));
    layout.slotsLeft = layout.slotsLeft - 1;
}

} // namespace

void RecalculateMap() {
    for (SectorNumber number = 1; number <= MaxSector; ++number) {
        Universe[number].mapX = 0;
        Universe[number].mapY = 0;
        Universe[number].mapLevel = 0;
    }
    layout.ringRadius = 0.0;
    layout.slotsLeft = 0;
    layout.pi = 4.0 * std::atan(1.0);
    ConsoleEndLine();

    layout.unplaced.set();
    layout.unplaced.reset(0);
    layout.unplaced.reset(1);
    layout.layoutLevel = 1;
    Universe[1].mapLevel = 1;
    layout.nextInLevel[1] = 0;
    SectorNumber currentHead = 1;
    while (currentHead != 0) {
        // Far beyond any real universe; stopping here keeps every reachable sector placed.
        if (layout.layoutLevel < HighestMapLevel) {
            ++layout.layoutLevel;
        }
        WriteLevelProgress(layout.layoutLevel);
        SectorNumber newHead = NextLevel(currentHead);
        for (SectorNumber sector = newHead; sector != 0; sector = layout.nextInLevel[sector]) {
            PlaceSector(sector);
        }
        currentHead = newHead;
    }
    ConsoleWriteLine("Done.");
}

bool HasMapPosition(SectorNumber sector) {
    const SectorRecord& record = Universe[sector];
    return record.mapX != 0 || record.mapY != 0 || (sector == 1 && record.warps != nullptr);
}

} // namespace zorbix
