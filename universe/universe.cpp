#include "universe/universe.h"

#include <cassert>
#include <cstddef>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define ZORBIX_CHECKED_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZORBIX_CHECKED_MEMORY 1
#endif
#endif
#if defined(ZORBIX_CHECKED_MEMORY)
#include <sanitizer/asan_interface.h>
#endif

namespace zorbix {

namespace {

// Where warp nodes come from. Freed nodes are kept for the next ones, and new ones are cut
// from blocks of many: a universe holds up to a million of them, and asking the heap for
// each costs more than the parse of the line that shows it, and scatters a list's nodes
// over twice the memory. Builds that check memory mark a kept node, and the part of a block
// not handed out yet, as unusable until a node is handed out, so that a node used after it
// was freed is still caught. The nodes are held by pointers outside them, where a leak
// check still finds them.
struct WarpNodeStore {
    std::vector<WarpNode*> kept;
    std::vector<WarpNode*> blocks;
    WarpNode* fresh = nullptr; // the next node of the last block not handed out
    std::size_t freshLeft = 0;
};

constexpr std::size_t NodesInBlock = 4096;

#if defined(ZORBIX_CHECKED_MEMORY)
constexpr bool CheckedMemory = true;
#else
constexpr bool CheckedMemory = false;
#endif
static_assert(NodesInBlock % 2 == 0, "a block ends after a whole step");

// Never destroyed, so that the nodes it keeps stay reachable to the end of the run.
WarpNodeStore& store = *new WarpNodeStore;

WarpNode* NewNode(SectorNumber target) {
    WarpNode* node = nullptr;
    if (!store.kept.empty()) {
        node = store.kept.back();
        store.kept.pop_back();
    } else {
        if (store.freshLeft == 0) {
            store.fresh = new WarpNode[NodesInBlock];
            store.blocks.push_back(store.fresh);
            store.freshLeft = NodesInBlock;
#if defined(ZORBIX_CHECKED_MEMORY)
            ASAN_POISON_MEMORY_REGION(store.fresh, NodesInBlock * sizeof *node);
#endif
        }
        node = store.fresh;
        // Builds that check memory leave a node unusable between two handed out, so that a
        // read past a node is caught as it was when each came from the heap.
        const std::size_t step = CheckedMemory ? 2 : 1;
        store.fresh += step;
        store.freshLeft -= step;
    }
#if defined(ZORBIX_CHECKED_MEMORY)
    ASAN_UNPOISON_MEMORY_REGION(node, sizeof *node);
#endif
    node->target = target;
    node->next = nullptr;
    return node;
}

// Keeps every node of the list for later lists.
void KeepNodes(WarpNode* list) {
    while (list != nullptr) {
        WarpNode* next = list->next;
        store.kept.push_back(list);
#if defined(ZORBIX_CHECKED_MEMORY)
        ASAN_POISON_MEMORY_REGION(list, sizeof *list);
#endif
        list = next;
    }
}

// The table as a run finds it. Entry 0 is no sector and no reset touches it: it keeps the
// all-zero record of the table the program began with, whose port class is 0.
std::array<SectorRecord, MaxSector + 1> StartingUniverse() {
    std::array<SectorRecord, MaxSector + 1> table;
    table[0].portClass = 0;
    return table;
}

} // namespace

std::array<SectorRecord, MaxSector + 1> Universe = StartingUniverse();
std::array<std::string, 11> KeywordTable;

void InitUniverse() {
    for (SectorNumber number = 1; number <= MaxSector; ++number) {
        SectorRecord& sector = Universe[number];
        sector.scanned = 0;
        sector.portClass = NoPort;
        sector.portName.clear();
        sector.planetName.clear();
        FreeWarps(sector);
    }
    KeywordTable = {"",         "Sector",  "Beacon",   "Ports", "Traders", "Aliens",
                    "Federals", "Planets", "Fighters", "Mines", "Warps"};
}

void AddWarp(SectorRecord& sector, SectorNumber target) {
    assert(target >= 0 && target <= MaxSector);
    assert((sector.warps == nullptr) == (sector.lastWarp == nullptr));
    const auto at = static_cast<std::size_t>(target);
    if (sector.warpTargets[at]) {
        return;
    }
    sector.warpTargets[at] = true;
    WarpNode* node = NewNode(target);
    if (sector.lastWarp == nullptr) {
        sector.warps = node;
    } else {
        sector.lastWarp->next = node;
    }
    sector.lastWarp = node;
}

void FreeWarps(SectorRecord& sector) {
    KeepNodes(sector.warps);
    sector.warps = nullptr;
    sector.lastWarp = nullptr;
    sector.warpTargets.reset();
}

std::string CutName(std::string_view text) {
    return std::string(text.substr(0, MaxNameLength));
}

int WarpCount(const WarpNode* list) {
    int count = 0;
    for (const WarpNode* node = list; node != nullptr; node = node->next) {
        ++count;
    }
    return count;
}

} // namespace zorbix
