#include "universe/universe.h"

namespace zorbix {

namespace {

// Freed warp nodes, kept for the next ones: a journal import frees the temporary list of
// nearly every display it merges, and asking the heap each time costs more than the parse.
// Builds that check memory use the heap alone, so that a node used after it was freed is
// still caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool KeepFreedNodes = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool KeepFreedNodes = false;
#else
constexpr bool KeepFreedNodes = true;
#endif
#else
constexpr bool KeepFreedNodes = true;
#endif

struct WarpNodeStore {
    WarpNode* freed = nullptr; // linked through next
};

WarpNodeStore store;

WarpNode* NewNode(SectorNumber target) {
    if (store.freed == nullptr) {
        return new WarpNode{target, nullptr};
    }
    WarpNode* node = store.freed;
    store.freed = node->next;
    node->target = target;
    node->next = nullptr;
    return node;
}

} // namespace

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
        list = NewNode(target);
        return;
    }
    WarpNode* last = list;
    for (WarpNode* node = list; node != nullptr; node = node->next) {
        if (node->target == target) {
            return;
        }
        last = node;
    }
    last->next = NewNode(target);
}

void FreeWarps(WarpNode*& list) {
    if (KeepFreedNodes && list != nullptr) {
        WarpNode* last = list;
        while (last->next != nullptr) {
            last = last->next;
        }
        last->next = store.freed;
        store.freed = list;
        list = nullptr;
        return;
    }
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
