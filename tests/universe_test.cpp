#include "test_support.h"

#include "universe/universe.h"

#include <vector>

namespace zorbix {
namespace {

using test::Targets;
using test::Warps;

class UniverseTest : public test::ConsoleTest {};

// The lists below belong to records of their own, outside the universe, as any record's do.
TEST_F(UniverseTest, AddWarpKeepsFirstOrderAndEachTargetOnce) {
    SectorRecord record;
    AddWarp(record, 5);
    ASSERT_NE(record.warps, nullptr);
    EXPECT_EQ(record.warps->target, 5);
    EXPECT_EQ(record.warps->next, nullptr);
    for (SectorNumber target : {3, 5, 9}) {
        AddWarp(record, target);
    }
    EXPECT_EQ(Targets(record.warps), (std::vector<SectorNumber>{5, 3, 9}));
    for (SectorNumber repeated : {5, 3, 9}) { // head, middle, tail
        AddWarp(record, repeated);
    }
    EXPECT_EQ(Targets(record.warps), (std::vector<SectorNumber>{5, 3, 9}));
    FreeWarps(record);
    EXPECT_EQ(record.warps, nullptr);
}

TEST_F(UniverseTest, ListsMadeAfterOthersWereFreedAreTheirOwn) {
    // Freed nodes are used again: a new list must not bring along the rest of an old one,
    // and two new lists must not share nodes.
    SectorRecord old;
    for (SectorNumber target : {1, 2, 3, 4}) {
        AddWarp(old, target);
    }
    SectorRecord kept;
    AddWarp(kept, 7);
    FreeWarps(old);
    EXPECT_EQ(old.warps, nullptr);
    SectorRecord first;
    SectorRecord second;
    AddWarp(first, 10);
    AddWarp(second, 20);
    AddWarp(first, 11);
    AddWarp(second, 21);
    AddWarp(second, 22);
    AddWarp(first, 4); // a target the old list held
    EXPECT_EQ(Targets(first.warps), (std::vector<SectorNumber>{10, 11, 4}));
    EXPECT_EQ(Targets(second.warps), (std::vector<SectorNumber>{20, 21, 22}));
    EXPECT_EQ(Targets(kept.warps), (std::vector<SectorNumber>{7}));
    FreeWarps(first);
    FreeWarps(second);
    FreeWarps(kept);
    SectorRecord again;
    for (int count = 0; count < 8; ++count) {
        AddWarp(again, static_cast<SectorNumber>(100 + count));
    }
    EXPECT_EQ(WarpCount(again.warps), 8);
    EXPECT_EQ(Targets(again.warps).back(), 107);
    FreeWarps(again);
}

// What a sector's set and tail must say of its list, whichever way the list grew.
void ExpectSetAndTailFollowTheList(const SectorRecord& sector) {
    SectorSet listed;
    const WarpNode* last = nullptr;
    for (const WarpNode* node = sector.warps; node != nullptr; node = node->next) {
        listed[static_cast<std::size_t>(node->target)] = true;
        last = node;
    }
    EXPECT_EQ(sector.warpTargets, listed);
    EXPECT_EQ(sector.lastWarp, last);
}

TEST_F(UniverseTest, SectorWarpsKeepFirstOrderEachTargetOnceAndTheirSet) {
    SectorRecord& sector = Universe[12];
    AddWarp(sector, 5);
    ASSERT_NE(sector.warps, nullptr);
    EXPECT_EQ(sector.warps->target, 5);
    EXPECT_EQ(sector.warps->next, nullptr);
    for (SectorNumber target : {3, 5, 9, 12, 1000}) {
        AddWarp(sector, target);
    }
    for (SectorNumber repeated : {5, 3, 1000, 12}) { // head, middle, tail, self
        AddWarp(sector, repeated);
    }
    EXPECT_EQ(Targets(sector.warps), (std::vector<SectorNumber>{5, 3, 9, 12, 1000}));
    ExpectSetAndTailFollowTheList(sector);
    EXPECT_TRUE(HoldsWarp(sector, 12));
    EXPECT_FALSE(HoldsWarp(sector, 4));
    EXPECT_FALSE(HoldsWarp(Universe[13], 5));
}

TEST_F(UniverseTest, FreedSectorWarpsLeaveNoTraceInTheSet) {
    Warps(8, {1, 2, 3});
    FreeWarps(Universe[8]);
    EXPECT_EQ(Universe[8].warps, nullptr);
    ExpectSetAndTailFollowTheList(Universe[8]);
    Warps(8, {3, 1});
    EXPECT_EQ(Targets(Universe[8].warps), (std::vector<SectorNumber>{3, 1}));
    Warps(9, {4});
    InitUniverse();
    for (SectorNumber number : {8, 9}) {
        EXPECT_FALSE(IsKnown(Universe[number]));
        ExpectSetAndTailFollowTheList(Universe[number]);
    }
    Warps(9, {4});
    EXPECT_EQ(Targets(Universe[9].warps), (std::vector<SectorNumber>{4}));
}

// Kept nodes are marked unusable in the checking build, so a read through a freed list is
// still caught there although the node's memory stays with the program.
TEST(UniverseDeathTest, ReadingAFreedNodeIsCaughtWhenMemoryIsChecked) {
#if defined(__SANITIZE_ADDRESS__)
    SectorRecord record;
    AddWarp(record, 5);
    const WarpNode* stale = record.warps;
    FreeWarps(record);
    EXPECT_DEATH(
        {
            volatile SectorNumber target = stale->target;
            (void)target;
        },
        "use-after-poison");
#else
    GTEST_SKIP() << "only the build with AddressSanitizer checks this";
#endif
}

// Nodes are cut from blocks, but in the checking build a node's neighbours are unusable, so
// a read past one is caught as when each came from the heap.
TEST(UniverseDeathTest, ReadingPastANodeIsCaughtWhenMemoryIsChecked) {
#if defined(__SANITIZE_ADDRESS__)
    SectorRecord first;
    SectorRecord second;
    AddWarp(first, 5);
    AddWarp(second, 6);
    EXPECT_DEATH(
        {
            volatile SectorNumber target = first.warps[1].target;
            (void)target;
        },
        "use-after-poison");
    FreeWarps(first);
    FreeWarps(second);
#else
    GTEST_SKIP() << "only the build with AddressSanitizer checks this";
#endif
}

TEST_F(UniverseTest, InitUniverseLeavesEverySectorUnknownAndKeepsMapFields) {
    Universe[7].scanned = 1;
    Universe[7].portClass = 3;
    Universe[7].portName = "Port";
    Universe[7].planetName = "Planet";
    Universe[7].mapLevel = 2;
    Universe[7].mapX = -28;
    AddWarp(Universe[7], 8);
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
    EXPECT_EQ(KeywordTable[SectorKeyword], "Sector");
    EXPECT_EQ(KeywordTable[PortsKeyword], "Ports");
    EXPECT_EQ(KeywordTable[PlanetsKeyword], "Planets");
    EXPECT_EQ(KeywordTable[WarpsKeyword], "Warps");
}

// A record holds no port until one is shown or loaded; only entry 0, which no reset
// touches, starts a run with port class 0, as the run itself shows: a display without a
// sector number then meets a known port without a name.
TEST(UniverseStartTest, RecordsStartWithoutAPortAndEntryZeroWithClassZero) {
    const SectorRecord fresh;
    EXPECT_EQ(fresh.portClass, NoPort);
    EXPECT_FALSE(HasPort(fresh));

    const std::string dir = test::MakeTempDir();
    test::WriteFile(dir + "/ghost.Zbx", "Sector  :\rPorts   : Ghost, 2\rWarps   : 4\r");
    const test::RunResult run = test::RunProgram({"none.Unv", "ghost.Zbx"}, "10n", dir);
    EXPECT_NE(run.output.find("\nOld = (0), New = Ghost\n"), std::string::npos) << run.output;
}

TEST_F(UniverseTest, NamesKeepTheirFirstSixteenCharacters) {
    EXPECT_EQ(CutName("Twenty characters!!!"), "Twenty character");
    EXPECT_EQ(CutName("Short"), "Short");
}

} // namespace
} // namespace zorbix
