/*
 * Checks the text written for one sector, both the short tag used as a label and the full report,
 * by filling entries of the global Universe and comparing the console output exactly. Warps
 * leading into a sector are found through an index over the whole universe, which a caller can
 * build once and pass to many reports. Tests set only the fields they need, so they count on every
 * other entry being empty at the start. Output() hands over what was written since its last call,
 * which lets loops check one sector at a time.
 */
#include "test_support.h"

#include "reports/sector_report.h"
#include "universe/universe.h"

#include <initializer_list>
#include <vector>

namespace zorbix {
namespace {

using test::Warps;

class SectorReportTest : public test::ConsoleTest {
  protected:
    // Touches neither the warps nor the scanned mark, so a port alone does not get a sector
    // reported.
    static void Port(SectorNumber sector, PortClass portClass, const std::string& name) {
        Universe[sector].portClass = portClass;
        Universe[sector].portName = name;
    }
};

TEST_F(SectorReportTest, TagShowsNumberPlanetAndPortClass) {
    struct Case {
        SectorNumber sector;
        bool planet;
        PortClass portClass;
        const char* tag;
    };
    // The number is padded to three places, so 1000 makes the tag one character longer. After it
    // comes '=' for a planet, '-' for a port without one, or a blank for neither, then the class
    // or a blank. Class 0 is a real port and prints as 0, unlike NoPort.
    const Case cases[] = {
        {5, true, 3, "[  5=3]"},        {42, false, 0, "[ 42-0]"},
        {999, true, NoPort, "[999= ]"}, {7, false, NoPort, "[  7  ]"},
        {1000, true, 8, "[1000=8]"},    {1000, false, NoPort, "[1000  ]"},
        {1000, false, 4, "[1000-4]"},   {1, true, 0, "[  1=0]"},
    };
    for (const Case& c : cases) {
        test::ResetUniverse();
        InitUniverse();
        Universe[c.sector].planetName = c.planet ? "Planet" : "";
        Universe[c.sector].portClass = c.portClass;
        WriteSectorTag(c.sector);
        EXPECT_EQ(Output(), c.tag) << "sector " << c.sector;
        EXPECT_EQ(SectorTag(c.sector), c.tag) << "sector " << c.sector;
    }
}

TEST_F(SectorReportTest, ReportShowsPositionPortWarpsAndOneWayWarpsIn) {
    Universe[12].mapX = -55;
    Universe[12].mapY = 16;
    Port(12, 2, "Ab");
    // Targets keep this order. Only 3 gets braces, being unscanned, while 7 gets parentheses
    // because 12 has no warp back to it.
    Warps(12, {2, 3, 4});
    Universe[2].scanned = 1;
    Universe[4].scanned = 1;
    Warps(2, {12});       // two-way: no entry
    Warps(3, {9, 12});    // two-way although 3 is not scanned
    Warps(7, {5, 12, 9}); // one-way in, among other targets: one entry
    WriteSectorReport(12);
    EXPECT_EQ(Output(), "Sector: 12 -55, 16\n"
                        "Ports: Ab, class 2\n"
                        "Warps lead to: 2, {3}, 4, (7)\n"
                        "\n");
}

TEST_F(SectorReportTest, ReportShowsPlanetAndClassZeroPort) {
    Universe[30].mapX = 14;
    Universe[30].mapY = 0;
    Port(30, 0, "Ilo Dock");
    Universe[30].planetName = "Fenra";
    Warps(30, {31});
    Universe[31].scanned = 1;
    WriteSectorReport(30);
    EXPECT_EQ(Output(), "Sector: 30 14, 0\n"
                        "Ports: Ilo Dock, class 0\n"
                        "Planet: Fenra\n"
                        "Warps lead to: 31\n"
                        "\n");
}

TEST_F(SectorReportTest, UnscannedTargetIsBracedAndWarpsInFollowInSectorOrder) {
    // The sources are entered as 900 then 3, yet must come out ascending, after the targets.
    Warps(500, {7});
    Warps(900, {500});
    Warps(3, {500});
    Warps(7, {1, 2}); // 7 does not warp back, and is not scanned
    Universe[500].planetName = "Rock";
    WriteSectorReport(500);
    EXPECT_EQ(Output(), "Sector: 500 0, 0\n"
                        "Planet: Rock\n"
                        "Warps lead to: {7}, (3), (900)\n"
                        "\n");
}

TEST_F(SectorReportTest, WarpsLeadingInListEverySourceOnceInSectorOrder) {
    Warps(9, {5, 1});
    Warps(3, {5});
    Warps(5, {1, 5, 1000});
    Warps(1000, {5, 1});
    Warps(0, {5}); // entry 0 is no sector and leads nowhere
    const WarpsLeadingIn index = FindWarpsLeadingIn();
    // The sources of all sectors lie in one list, those of sector s from first[s] up to but not
    // including first[s + 1]. Sector 1000 therefore needs an entry first[1001]. Here sector 5 has
    // four sources, so first[6] is first[5] + 4.
    auto sourcesOf = [&index](SectorNumber sector) {
        const auto at = static_cast<std::size_t>(sector);
        return std::vector<SectorNumber>(index.from.begin() + index.first[at],
                                         index.from.begin() + index.first[at + 1]);
    };
    EXPECT_EQ(sourcesOf(5), (std::vector<SectorNumber>{3, 5, 9, 1000}));
    EXPECT_EQ(sourcesOf(1), (std::vector<SectorNumber>{5, 9, 1000}));
    EXPECT_EQ(sourcesOf(1000), (std::vector<SectorNumber>{5}));
    EXPECT_EQ(sourcesOf(3), (std::vector<SectorNumber>{}));
}

// One look-up of the warps leading in serves a report of many sectors; each must still get
// only its own.
TEST_F(SectorReportTest, SharedWarpsLeadingInServeEachSectorItsOwn) {
    for (SectorNumber sector : {2, 4, 6}) {
        Universe[sector].scanned = 1;
    }
    Warps(2, {4});
    Warps(4, {6, 2});
    Warps(6, {2});
    Warps(8, {4, 6});
    const WarpsLeadingIn index = FindWarpsLeadingIn();
    // Sectors 1, 3, 5 and 7 have no warps out and add nothing, which leaves four blocks.
    for (SectorNumber sector = 1; sector <= 8; ++sector) {
        WriteSectorReport(sector, index);
    }
    EXPECT_EQ(Output(), "Sector: 2 0, 0\n"
                        "Warps lead to: 4, (6)\n"
                        "\n"
                        "Sector: 4 0, 0\n"
                        "Warps lead to: 6, 2, (8)\n"
                        "\n"
                        "Sector: 6 0, 0\n"
                        "Warps lead to: 2, (4), (8)\n"
                        "\n"
                        "Sector: 8 0, 0\n"
                        "Warps lead to: 4, 6\n"
                        "\n");
}

TEST_F(SectorReportTest, SelfWarpIsATargetButNotAWarpIn) {
    Universe[8].scanned = 1;
    // The index does list 8 as its own source, but 8 is already among the targets, so no (8)
    // follows.
    Warps(8, {8, 9});
    WriteSectorReport(8);
    EXPECT_EQ(Output(), "Sector: 8 0, 0\n"
                        "Warps lead to: 8, {9}\n"
                        "\n");
}

TEST_F(SectorReportTest, SectorWithoutWarpsWritesNothing) {
    // Port, planet, position and scanned mark are all set to show that only warps leading out
    // decide whether a report is written.
    Port(20, 3, "Market");
    Universe[20].planetName = "Dust";
    Universe[20].scanned = 1;
    Universe[20].mapX = 3;
    Warps(21, {20}); // a warp leading in does not make 20 known
    for (SectorNumber sector : {20, 22, 1000, 1}) {
        WriteSectorReport(sector);
        EXPECT_EQ(Output(), "") << "sector " << sector;
    }
}

TEST_F(SectorReportTest, SectorOutsideTheUniverseWritesNothing) {
    // Entry 0 can be filled like the others but is still not reported; 1001 is one past the last
    // sector.
    for (SectorNumber sector : {0, -1, 1001}) {
        WriteSectorReport(sector);
        EXPECT_EQ(Output(), "") << "sector " << sector;
    }
}

} // namespace
} // namespace zorbix
