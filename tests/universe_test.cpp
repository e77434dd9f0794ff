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
