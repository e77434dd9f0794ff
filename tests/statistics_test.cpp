/*
 * Checks the text of the port, planet, known-sector and scanned-sector reports, character for
 * character. A test writes straight into the global Universe, calls a report and compares what
 * Output() returns, so no map layout runs and positions stay 0, 0 unless a test sets them. The
 * expected counts hold only if each test starts from an empty universe.
 */
#include "test_support.h"

#include "reports/statistics.h"
#include "universe/universe.h"

#include <initializer_list>

namespace zorbix {
namespace {

class StatisticsTest : public test::ConsoleTest {
  protected:
    // Sets the flag alone: a sector marked here gets no warps and no map position, so it adds to
    // the scanned count but not to the seen count.
    static void Scan(std::initializer_list<SectorNumber> sectors) {
        for (SectorNumber sector : sectors) {
            Universe[sector].scanned = 1;
        }
    }
};

TEST_F(StatisticsTest, EmptyUniverseGivesOnlyTheCounts) {
    struct Case {
        void (*report)();
        const char* expected;
    };
    const Case cases[] = {
        {ListPortSectors, "Number of known ports: 0\n"},
        {ListPlanetSectors, "Number of known planets: 0\n"},
        {ListKnownSectors, "Number of known sectors: 0\n"},
        {ListScannedSectors, "\n"
                             "Number of scanned sectors: 0\n"
                             "Number of seen sectors:    1\n"},
    };
    // Each report is compared on its own, which relies on Output() handing over only the text
    // printed since its last call.
    for (const Case& c : cases) {
        c.report();
        EXPECT_EQ(Output(), c.expected);
    }
}

TEST_F(StatisticsTest, SectorsWithoutKnownWarpsAreCountedButNotShown) {
    Universe[5].portClass = 1;
    Universe[5].portName = "Hidden";
    Universe[5].planetName = "Faraway";
    Universe[6].portClass = 4;
    Universe[6].portName = "Open";
    Universe[6].planetName = "Near";
    Universe[6].scanned = 1;
    // Sector 5 has no warps, so it is counted as a port and a planet but not as a known sector.
    // Sector 9 is known by its warp alone, without a scan; its target 6 is scanned and stands
    // bare, while the unscanned 7 and 9 stand in braces.
    AddWarp(Universe[6], 7);
    AddWarp(Universe[9], 6);
    AddWarp(Universe[6], 9);

    ListPortSectors();
    EXPECT_EQ(Output(), "Sector: 6 0, 0\n"
                        "Ports: Open, class 4\n"
                        "Planet: Near\n"
                        "Warps lead to: {7}, {9}\n"
                        "\n"
                        "Number of known ports: 2\n");
    ListPlanetSectors();
    EXPECT_EQ(Output(), "Sector: 6 0, 0\n"
                        "Ports: Open, class 4\n"
                        "Planet: Near\n"
                        "Warps lead to: {7}, {9}\n"
                        "\n"
                        "Number of known planets: 2\n");
    ListKnownSectors();
    EXPECT_EQ(Output(), "Sector: 6 0, 0\n"
                        "Ports: Open, class 4\n"
                        "Planet: Near\n"
                        "Warps lead to: {7}, {9}\n"
                        "\n"
                        "Sector: 9 0, 0\n"
                        "Warps lead to: 6\n"
                        "\n"
                        "Number of known sectors: 2\n");
}

// The tenth entry ends its line with a newline instead of a blank, and the newline before the
// counts then leaves an empty line. Port class 5 shows as "3-5", a planet as "40=".
TEST_F(StatisticsTest, TenScannedSectorsFillOneLine) {
    Scan({1, 2, 3, 40, 50, 600, 700, 800, 999, 1000});
    Universe[3].portClass = 5;
    Universe[40].planetName = "Blue";
    ListScannedSectors();
    EXPECT_EQ(Output(), "[  1  ] [  2  ] [  3-5] [ 40= ] [ 50  ] [600  ] [700  ] [800  ] "
                        "[999  ] [1000  ]\n"
                        "\n"
                        "Number of scanned sectors: 10\n"
                        "Number of seen sectors:    1\n");
}

TEST_F(StatisticsTest, EleventhScannedSectorStartsALineWithATrailingBlank) {
    Scan({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    ListScannedSectors();
    EXPECT_EQ(Output(), "[  1  ] [  2  ] [  3  ] [  4  ] [  5  ] [  6  ] [  7  ] [  8  ] "
                        "[  9  ] [ 10  ]\n"
                        "[ 11  ] \n"
                        "Number of scanned sectors: 11\n"
                        "Number of seen sectors:    1\n");
}

// One sector is counted even in an empty universe; 2, 3 and 1000 bring the count to 4. A zero in
// one coordinate still counts as a position.
TEST_F(StatisticsTest, SeenCountUsesMapPositionsIndependentlyOfScans) {
    Scan({1, 4});         // 4 was scanned but the layout did not reach it
    Universe[2].mapX = 0; // on the vertical axis
    Universe[2].mapY = -12;
    Universe[3].mapX = 25; // on the horizontal axis, seen only as a warp target
    Universe[3].mapY = 0;
    Universe[1000].mapX = -7; // away from both axes
    Universe[1000].mapY = 9;
    Universe[5].mapLevel = 3; // a level without a position is not seen
    ListScannedSectors();
    EXPECT_EQ(Output(), "[  1  ] [  4  ] \n"
                        "Number of scanned sectors: 2\n"
                        "Number of seen sectors:    4\n");
}

} // namespace
} // namespace zorbix
