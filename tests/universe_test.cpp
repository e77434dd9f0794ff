#include "test_support.h"

#include "universe/universe.h"

#include <vector>

namespace zorbix {
namespace {

using test::Targets;

class UniverseTest : public test::ConsoleTest {};

TEST_F(UniverseTest, AddWarpKeepsFirstOrderAndEachTargetOnce) {
    WarpNode* list = nullptr;
    AddWarp(list, 5);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->target, 5);
    EXPECT_EQ(list->next, nullptr);
    for (SectorNumber target : {3, 5, 9}) {
        AddWarp(list, target);
    }
    EXPECT_EQ(Targets(list), (std::vector<SectorNumber>{5, 3, 9}));
    for (SectorNumber repeated : {5, 3, 9}) { // head, middle, tail
        AddWarp(list, repeated);
    }
    EXPECT_EQ(Targets(list), (std::vector<SectorNumber>{5, 3, 9}));
    FreeWarps(list);
    EXPECT_EQ(list, nullptr);
}

TEST_F(UniverseTest, ListsMadeAfterOthersWereFreedAreTheirOwn) {
    // Freed nodes are used again: a new list must not bring along the rest of an old one,
    // and two new lists must not share nodes.
    WarpNode* old = nullptr;
    for (SectorNumber target : {1, 2, 3, 4}) {
        AddWarp(old, target);
    }
    WarpNode* kept = nullptr;
    AddWarp(kept, 7);
    FreeWarps(old);
    EXPECT_EQ(old, nullptr);
    WarpNode* first = nullptr;
    WarpNode* second = nullptr;
    AddWarp(first, 10);
    AddWarp(second, 20);
    AddWarp(first, 11);
    AddWarp(second, 21);
    AddWarp(second, 22);
    AddWarp(first, 4); // a target the old list held
    EXPECT_EQ(Targets(first), (std::vector<SectorNumber>{10, 11, 4}));
    EXPECT_EQ(Targets(second), (std::vector<SectorNumber>{20, 21, 22}));
    EXPECT_EQ(Targets(kept), (std::vector<SectorNumber>{7}));
    FreeWarps(first);
    FreeWarps(second);
    FreeWarps(kept);
    WarpNode* again = nullptr;
    for (int count = 0; count < 8; ++count) {
        AddWarp(again, static_cast<SectorNumber>(100 + count));
    }
    EXPECT_EQ(WarpCount(again), 8);
    EXPECT_EQ(Targets(again).back(), 107);
    FreeWarps(again);
}

TEST_F(UniverseTest, InitUniverseLeavesEverySectorUnknownAndKeepsMapFields) {
    Universe[7].scanned = 1;
    Universe[7].portClass = 3;
    Universe[7].portName = "Port";
    Universe[7].planetName = "Planet";
    Universe[7].mapLevel = 2;
    Universe[7].mapX = -28;
    AddWarp(Universe[7].warps, 8);
    InitUniverse();
    for (SectorNumber number = 1; number <= MaxSector; ++number) {
        const SectorRecord& sector = Universe[number];
        EXPECT_FALSE(IsScanned(sector) || HasPort(sector) || HasPlanet(sector) || IsKnown(sector) ||
                     !sector.portName.empty())
            << "sector " << number;
    }
    EXPECT_EQ(Universe[7].mapLevel, 2);
    EXPECT_EQ(Universe[7].mapX, -28);
    EXPECT_EQ(Universe[0].portClass, 0); // entry 0 is not reset
    EXPECT_EQ(KeywordTable,
              (std::array<std::string, 11>{"", "Sector", "Beacon", "Ports", "Traders", "Aliens",
                                           "Federals", "Planets", "Fighters", "Mines", "Warps"}));
}

TEST_F(UniverseTest, NamesKeepTheirFirstSixteenCharacters) {
    EXPECT_EQ(CutName("Twenty characters!!!"), "Twenty character");
    EXPECT_EQ(CutName("Short"), "Short");
}

} // namespace
} // namespace zorbix
