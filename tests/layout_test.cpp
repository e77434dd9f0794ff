#include "test_support.h"

#include "map/layout.h"
#include "universe/universe.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zorbix {
namespace {

using Position = std::pair<int, int>;

Position PositionOf(SectorNumber sector) {
    return {Universe[sector].mapX, Universe[sector].mapY};
}

using test::Warps;

class LayoutTest : public test::ConsoleTest {};

TEST_F(LayoutTest, RingsHoldTheirSlotsAndTheFirstTwoRingsSitWhereExpected) {
    // Sector 1 warps to every other sector; added from 1000 down, so that the level list,
    // built by putting sectors at its front, places them from 2 up.
    for (SectorNumber target = MaxSector; target >= 2; --target) {
        AddWarp(Universe[1], target);
    }
    RecalculateMap();

    const std::vector<Position> firstRings = {
        {0, 16},  {-28, 8},  {-28, -8}, {0, -16}, {28, -8},   {28, 8},    // ring 1
        {0, 32},  {-32, 28}, {-55, 16}, {-64, 0}, {-55, -16}, {-32, -28}, // ring 2
        {0, -32}, {32, -28}, {55, -16}, {64, 0},  {55, 16},   {32, 28}};
    for (std::size_t index = 0; index < firstRings.size(); ++index) {
        SectorNumber sector = static_cast<SectorNumber>(index + 2);
        EXPECT_EQ(PositionOf(sector), firstRings[index]) << "sector " << sector;
    }

    const int slots[] = {6, 12, 18, 25, 31, 37, 43, 50, 56, 62, 69, 75, 81, 87, 94, 100, 106, 113};
    const double pi = 4.0 * std::atan(1.0);
    SectorNumber sector = 2;
    for (int ring = 1; ring <= 18 && sector <= MaxSector; ++ring) {
        SCOPED_TRACE("ring " + std::to_string(ring));
        int placed = 0;
        double lastAngle = 0.0;
        for (; placed < slots[ring - 1] && sector <= MaxSector; ++placed, ++sector) {
            auto [x, y] = PositionOf(sector);
            double radius = std::hypot(x, y / MapYScale);
            ASSERT_NEAR(radius, RingSpacing * ring, 1.5) << "sector " << sector;
            if (placed == 0) {
                EXPECT_EQ(PositionOf(sector), Position(0, 16 * ring)); // straight below
            }
            lastAngle = std::atan2(x, y / MapYScale);
            if (lastAngle < 0) {
                lastAngle += 2 * pi;
            }
            EXPECT_EQ(Universe[sector].mapLevel, 2);
        }
        // The slots run evenly round the ring, so the angle its last sector lies at tells
        // how many slots the ring has, also for the last ring, which is not filled.
        double slotAngle = (2 * pi - lastAngle) / (placed - 1);
        EXPECT_NEAR(2 * pi / slotAngle, slots[ring - 1], 0.3);
    }
    EXPECT_EQ(sector, MaxSector + 1);
    // The next sector after a full ring begins the next ring, not a slot of the old one.
    EXPECT_EQ(PositionOf(2 + 952), Position(0, 16 * 18));
    EXPECT_EQ(PositionOf(1), Position(0, 0));
    EXPECT_EQ(Universe[1].mapLevel, 1);
}

TEST_F(LayoutTest, EachLevelIsPlacedAndExpandedInTheReverseOfItsFindingOrder) {
    Warps(1, {5, 9, 2});
    Warps(2, {20, 1});  // back to the centre, which stays where it is
    Warps(9, {20, 30}); // 20 is met again at the same distance
    Warps(5, {40, 9});
    RecalculateMap();
    struct Case {
        SectorNumber sector;
        int level;
        Position position;
    };
    const Case cases[] = {{1, 1, {0, 0}},    {2, 2, {0, 16}},   {9, 2, {-28, 8}}, {5, 2, {-28, -8}},
                          {40, 3, {0, -16}}, {30, 3, {28, -8}}, {20, 3, {28, 8}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sector);
        EXPECT_EQ(Universe[c.sector].mapLevel, c.level);
        EXPECT_EQ(PositionOf(c.sector), c.position);
    }
}

TEST_F(LayoutTest, SectorsNotReachedFromSectorOneAreNotPlaced) {
    Warps(1, {2});
    Warps(50, {1, 2}); // only leads in
    Warps(60, {61});
    Universe[70].mapLevel = 4; // from an earlier layout or a loaded file
    Universe[70].mapX = 5;
    Universe[70].mapY = -5;
    RecalculateMap();
    for (SectorNumber sector : {50, 60, 61, 70}) {
        SCOPED_TRACE(sector);
        EXPECT_EQ(Universe[sector].mapLevel, 0);
        EXPECT_EQ(PositionOf(sector), Position(0, 0));
    }
    EXPECT_EQ(Universe[2].mapLevel, 2);
}

// Each region that sector 1 does not reach is laid out around its lowest sector as the
// map is around sector 1: level by level, the last found first, on shared rings; a sector
// the centre does not reach starts levels of its own on the same rings.
TEST_F(LayoutTest, RegionsNotJoinedAreLaidOutOnRingsOfTheirOwn) {
    Warps(1, {2});
    Warps(50, {1, 2}); // only leads in: a region of its own
    Warps(60, {61, 62, 63, 64, 65, 66, 67});
    Warps(67, {68});
    Warps(69, {60});          // leads into region 60 and is not reached from it
    Universe[80].scanned = 1; // known without warps
    RecalculateMap();
    Output();
    std::vector<std::pair<int, int>> before;
    for (const SectorRecord& record : Universe) {
        before.emplace_back(record.mapX * 1000 + record.mapY, record.mapLevel);
    }
    const std::vector<UnjoinedRegion> regions = LayOutUnjoinedRegions();
    ASSERT_EQ(regions.size(), 3u);
    struct Expected {
        SectorNumber sector;
        int level, x, y;
    };
    const std::vector<std::vector<Expected>> expected = {
        {{50, 1, 0, 0}},
        {{60, 1, 0, 0},
         {67, 2, 0, 16},
         {66, 2, -28, 8},
         {65, 2, -28, -8},
         {64, 2, 0, -16},
         {63, 2, 28, -8},
         {62, 2, 28, 8},
         {61, 2, 0, 32},
         {68, 3, -32, 28},
         {69, 1, -55, 16}},
        {{80, 1, 0, 0}},
    };
    for (std::size_t r = 0; r < regions.size(); ++r) {
        SCOPED_TRACE(r);
        ASSERT_EQ(regions[r].sectors.size(), expected[r].size());
        for (std::size_t i = 0; i < expected[r].size(); ++i) {
            const RegionSector& got = regions[r].sectors[i];
            EXPECT_EQ(got.sector, expected[r][i].sector);
            EXPECT_EQ(got.level, expected[r][i].level);
            EXPECT_EQ(Position(got.place.x, got.place.y),
                      Position(expected[r][i].x, expected[r][i].y));
        }
    }
    std::vector<std::pair<int, int>> after;
    for (const SectorRecord& record : Universe) {
        after.emplace_back(record.mapX * 1000 + record.mapY, record.mapLevel);
    }
    EXPECT_EQ(after, before);
}

TEST_F(LayoutTest, TheSeventhPlacedSectorBeginsTheSecondRingWhateverItsLevel) {
    Warps(1, {2, 3, 4, 5, 6, 7});
    Warps(7, {8});
    RecalculateMap();
    EXPECT_EQ(Universe[8].mapLevel, 3);
    EXPECT_EQ(PositionOf(8), Position(0, 32));
}

TEST_F(LayoutTest, ProgressShowsEachLevelOnOneLine) {
    struct Case {
        const char* label;
        SectorNumber chainEnd; // sectors 1, 2, ... chainEnd each warp to the next
        std::string output;
    };
    const Case cases[] = {
        {"no warps", 1, "\n\rLevel  2 ... Done.\n"},
        {"two warps", 3, "\n\rLevel  2 ... \rLevel  3 ... \rLevel  4 ... Done.\n"},
        {"ten warps", 11,
         "\n\rLevel  2 ... \rLevel  3 ... \rLevel  4 ... \rLevel  5 ... \rLevel  6 ... "
         "\rLevel  7 ... \rLevel  8 ... \rLevel  9 ... \rLevel 10 ... \rLevel 11 ... "
         "\rLevel 12 ... Done.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        test::ResetUniverse();
        InitUniverse();
        for (SectorNumber sector = 1; sector < c.chainEnd; ++sector) {
            Warps(sector, {static_cast<SectorNumber>(sector + 1)});
        }
        RecalculateMap();
        EXPECT_EQ(Output(), c.output);
        int placedOtherThanOne = 0;
        for (SectorNumber sector = 2; sector <= MaxSector; ++sector) {
            placedOtherThanOne += IsPlaced(Universe[sector]) ? 1 : 0;
        }
        EXPECT_EQ(placedOtherThanOne, c.chainEnd - 1);
        EXPECT_EQ(Universe[1].mapLevel, 1);
    }
}

TEST_F(LayoutTest, ASecondRunGivesTheSamePositions) {
    for (SectorNumber sector = 1; sector <= MaxSector; ++sector) {
        Warps(sector, {static_cast<SectorNumber>(sector * 7 % MaxSector + 1),
                       static_cast<SectorNumber>(sector * 13 % MaxSector + 1)});
    }
    auto layout = [] {
        std::vector<std::pair<int, Position>> result;
        for (SectorNumber sector = 1; sector <= MaxSector; ++sector) {
            result.emplace_back(Universe[sector].mapLevel, PositionOf(sector));
        }
        return result;
    };
    RecalculateMap();
    auto first = layout();
    RecalculateMap();
    EXPECT_EQ(layout(), first);
    Output();
    // The quiet run that a followed journal asks for places them alike and writes nothing.
    RecalculateMap(false);
    EXPECT_EQ(layout(), first);
    EXPECT_EQ(Output(), "");
    EXPECT_GT(std::count_if(first.begin(), first.end(),
                            [](const auto& entry) { return entry.first != 0; }),
              100);
}

TEST_F(LayoutTest, SectorsBeyondTheHighestLevelAreStillPlaced) {
    const SectorNumber last = 300;
    for (SectorNumber sector = 1; sector < last; ++sector) {
        Warps(sector, {static_cast<SectorNumber>(sector + 1)});
    }
    RecalculateMap();
    std::set<Position> positions;
    for (SectorNumber sector = 2; sector <= last; ++sector) {
        SCOPED_TRACE(sector);
        EXPECT_EQ(Universe[sector].mapLevel, std::min<int>(sector, 255));
        EXPECT_NE(PositionOf(sector), Position(0, 0));
        positions.insert(PositionOf(sector));
    }
    EXPECT_EQ(positions.size(), static_cast<std::size_t>(last - 1)); // a slot each

    // One progress text per pass: one for each sector found and the last, empty one.
    std::string expected = "\n";
    for (int pass = 1; pass <= last; ++pass) {
        int level = std::min(pass + 1, 255);
        expected +=
            "\rLevel " + std::string(level < 10 ? " " : "") + std::to_string(level) + " ... ";
    }
    expected += "Done.\n";
    EXPECT_EQ(Output(), expected);
}

class MapPositionTest : public test::ConsoleTest {};

TEST_F(MapPositionTest, OnlySectorOneWithWarpsHasThePositionAtTheOrigin) {
    struct Case {
        SectorNumber sector;
        std::int16_t x;
        std::int16_t y;
        bool withWarp;
        bool placed;
    };
    const Case cases[] = {
        {1, 0, 0, true, true},     {1, 0, 0, false, false}, {5, 0, 0, true, false},
        {5, 0, 0, false, false},   {5, 3, 0, false, true},  {5, 0, -2, true, true},
        {1000, -7, 9, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "sector " << c.sector << " at " << c.x << ", " << c.y
                                        << (c.withWarp ? " with a warp" : ""));
        test::ResetUniverse();
        Universe[c.sector].mapX = c.x;
        Universe[c.sector].mapY = c.y;
        if (c.withWarp) {
            AddWarp(Universe[c.sector], c.sector == 1 ? 2 : 1);
        }
        EXPECT_EQ(HasMapPosition(c.sector), c.placed);
    }
}

} // namespace
} // namespace zorbix
