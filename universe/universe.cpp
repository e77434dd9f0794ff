#include "universe/universe.h"

namespace zorbix {

std::array<SectorRecord, MaxSector + 1> Universe;
std::array<std::string, 11> KeywordTable;

void InitUniverse() {
    for (SectorNumber number = 1; number <= MaxSector; ++number) {
        SectorRecord& sector = Universe[number];
        sector.scanned = 0;
        sector.portClass = NoPort;
        sector.portName.clear();
        sector.planetName.clear();
        FreeWarps(sector.warps);
    }
    KeywordTable = {"",         "Sector",  "Beacon",   "Ports", "Traders", "Aliens",
                    "Federals", "Planets", "Fighters", "Mines", "Warps"};
}

void AddWarp(WarpNode*& list, SectorNumber target) {
    if (list == nullptr) {
        list = new WarpNode{target, nullptr};
        return;
    }
    WarpNode* last = list;
    for (WarpNode* node = list; node != nullptr; node = node->next) {
        if (node->target == target) {
            return;
        }
        last = node;
    }
    last->next = new WarpNode{target, nullptr};
}

void FreeWarps(WarpNode*& list) {
    while (list != nullptr) {
        WarpNode* next = list->next;
        delete list;
        list = next;
    }
}

std::string CutName(std::string_view text) {
    return std::string(text.substr(0, MaxNameLength));
}

bool HoldsWarp(const WarpNode* list, SectorNumber target) {
    for (const WarpNode* node = list; node != nullptr; node = node->next) {
        if (node->target == target) {
            return true;
        }
    }
    return false;
}

int WarpCount(const WarpNode* list) {
    int count = 0;
    for (const WarpNode* node = list; node != nullptr; node = node->next) {
        ++count;
    }
    return count;
}

} // namespace zorbix
