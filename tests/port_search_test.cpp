/*
 * Checks the two port listings, ListPortsOfType and ListAdjacentPorts, against their exact console
 * text. Each test sets port classes and warps directly in the global Universe, runs one listing
 * and compares all it printed. The number asked for is a type, which several port classes can
 * match, while the printed sector shows its own class.
 */
#include "test_support.h"

#include "reports/port_search.h"
#include "universe/universe.h"

#include <initializer_list>
#include <string>

namespace zorbix {
namespace {

using test::Warps;

class PortSearchTest : public test::ConsoleTest {
  protected:
};

// Type 1 matches classes 1, 5, 6 and 7 here, so sectors 4, 200, 300 and 301 make the total of 4,
// and class 2 in sector 302 is left out.
TEST_F(PortSearchTest, ListingCountsEveryMatchAndNamesTheTypeAsked) {
    Universe[4].portClass = 1;
    Universe[4].portName = "Tools";
    Universe[4].scanned = 1;
    Warps(4, {8});
    Universe[200].portClass = 6; // no known warps: counted, not shown
    Universe[300].portClass = 7;
    Universe[301].portClass = 5;
    Universe[302].portClass = 2; // not Equip
    ListPortsOfType(1);
    EXPECT_EQ(Output(), "Sector: 4 0, 0\n"
                        "Ports: Tools, class 1\n"
                        "Warps lead to: {8}\n"
                        "\n"
                        "Number of Class 1 ports: 4\n");
}

TEST_F(PortSearchTest, TypeNoneCountsSectorsNeverSeen) {
    Universe[4].portClass = 1;
    Warps(4, {8});
    Warps(8, {4});
    Universe[4].scanned = 1;
    // Type 5 takes the sectors whose class is still 0. Of sectors 1 to 1000 only sector 4 has a
    // class, which leaves 999, and sector 8 is the only one of them with warps to show.
    ListPortsOfType(5);
    EXPECT_EQ(Output(), "Sector: 8 0, 0\n"
                        "Warps lead to: 4\n"
                        "\n"
                        "Number of Class 5 ports: 999\n");
}

TEST_F(PortSearchTest, AdjacentPortsShowTheExampleLines) {
    Universe[12].portClass = 3;
    Universe[45].portClass = 5;
    Universe[700].portClass = 4;
    Universe[20].portClass = 7;
    Warps(12, {45});
    Warps(45, {12});
    Warps(700, {20});
    // Classes 3, 4, 5 and 7 all match type 3. Sectors 12 and 45 warp both ways and share one line,
    // while 700 reaches 20 without a way back and gets the single arrow.
    ListAdjacentPorts(3, 3);
    EXPECT_EQ(Output(), "[ 12-3] <-> [ 45-5]\n"
                        "[700-4]  -> [ 20-7]\n");
}

TEST_F(PortSearchTest, EachPairIsListedOnce) {
    struct Sector {
        SectorNumber number;
        PortClass portClass;
    };
    struct Warp {
        SectorNumber from;
        SectorNumber to;
    };
    // The first sector printed must match firstType and the second secondType. An empty expected
    // text means that nothing at all is printed.
    struct Case {
        const char* name;
        Sector first;
        Sector second;
        std::initializer_list<Warp> warps;
        int firstType;
        int secondType;
        const char* expected;
    };
    // Class 6 matches both type 1 and type 2, but class 1 matches only type 1, so sector 30 of
    // class 1 comes before sector 20 of class 6. Where both orders would match, as with classes 7
    // and 6, the lower sector number comes first. A one-way warp keeps its own direction, so 50 is
    // printed before 10.
    const Case cases[] = {
        {"class 1 below class 6",
         {10, 1},
         {20, 6},
         {{10, 20}, {20, 10}},
         1,
         2,
         "[ 10-1] <-> [ 20-6]\n"},
        {"class 1 above class 6",
         {30, 1},
         {20, 6},
         {{30, 20}, {20, 30}},
         1,
         2,
         "[ 30-1] <-> [ 20-6]\n"},
        {"class 7 and class 6",
         {30, 7},
         {20, 6},
         {{30, 20}, {20, 30}},
         1,
         2,
         "[ 20-6] <-> [ 30-7]\n"},
        {"lower matches both types",
         {10, 6},
         {20, 1},
         {{10, 20}, {20, 10}},
         1,
         2,
         "[ 20-1] <-> [ 10-6]\n"},
        {"equal types, two-way",
         {50, 3},
         {10, 3},
         {{50, 10}, {10, 50}},
         3,
         3,
         "[ 10-3] <-> [ 50-3]\n"},
        {"one-way from the higher number",
         {50, 3},
         {10, 3},
         {{50, 10}},
         3,
         3,
         "[ 50-3]  -> [ 10-3]\n"},
        {"warp from the second type only", {50, 1}, {10, 6}, {{50, 10}}, 2, 1, ""},
        {"no sector of the first type", {10, 1}, {20, 2}, {{10, 20}, {20, 10}}, 0, 1, ""},
        {"target not of the second type", {10, 1}, {20, 2}, {{10, 20}}, 1, 1, ""},
    };
    for (const Case& c : cases) {
        // The cases reuse sectors 10, 20, 30 and 50. A warp left from an earlier case, such as 20
        // to 10, would turn a one-way pair into a two-way one.
        test::ResetUniverse();
        InitUniverse();
        Universe[c.first.number].portClass = c.first.portClass;
        Universe[c.second.number].portClass = c.second.portClass;
        for (const Warp& warp : c.warps) {
            AddWarp(Universe[warp.from], warp.to);
        }
        ListAdjacentPorts(c.firstType, c.secondType);
        EXPECT_EQ(Output(), c.expected) << c.name;
    }
}

} // namespace
} // namespace zorbix
