/*
 * Tests the program's graph functions against fixed tables, small hand-made maps and the reference
 * passes. Apart from the out-of-range check, the tests first write the global Universe, directly
 * or through a helper, and then query it. The random tests put the same question to both
 * implementations and compare the answers; the hand-made ones pin the jump limit, avoided sectors
 * and the answers that need no real search.
 */
#include "graph_reference.h"
#include "test_support.h"

#include "reports/graph.h"
#include "universe/universe.h"

#include <random>
#include <vector>

namespace zorbix {
namespace {

using test::Chain;
using test::Warps;

class GraphTest : public test::ConsoleTest {};

TEST_F(GraphTest, EachTypeMatchesItsClasses) {
    // One character per class 0..9: whether the class belongs to the type.
    struct Case {
        int portType;
        // The index is the class: type 1 has '1' at 1, 5, 6 and 7, so those classes belong to it.
        // A class may belong to several types; 7 is in types 1, 2 and 3.
        const char* matches;
    };
    const Case cases[] = {
        {0, "1000000000"}, // HFS
        {1, "0100011100"}, // Equip
        {2, "0010101100"}, // Org
        {3, "0001110100"}, // Ore
        {4, "0000000010"}, // Other
        {5, "0000000001"}, // None
        {6, "0000000000"}, {-1, "0000000000"},
    };
    for (const Case& c : cases) {
        for (PortClass portClass = 0; portClass <= 9; ++portClass) {
            // PortTypeMatches finds the class through the sector's record, while PortClassInType
            // is given it directly; both must agree with the table.
            Universe[17].portClass = portClass;
            EXPECT_EQ(PortTypeMatches(17, c.portType), c.matches[portClass] == '1')
                << "type " << c.portType << ", class " << int{portClass};
            EXPECT_EQ(PortClassInType(portClass, c.portType), c.matches[portClass] == '1')
                << "type " << c.portType << ", class " << int{portClass};
        }
    }
}

TEST_F(GraphTest, SectorsOutsideTheUniverseMatchNoType) {
    // These lie just below the first sector, below zero and just past the last one, 1000.
    for (SectorNumber sector : {0, -3, 1001}) {
        for (int portType = 0; portType <= 5; ++portType) {
            EXPECT_FALSE(PortTypeMatches(sector, portType))
                << "sector " << sector << ", type " << portType;
        }
    }
}

// Every start of random universes, some avoiding sectors: the same jumps, the same first
// reachers and the same order as the passes the rules give.
TEST_F(GraphTest, ReachAgreesWithThePassesOnRandomUniverses) {
    // The seed is fixed, so a failing universe and start come up again on the next run.
    std::mt19937 random(30);
    for (int universe = 0; universe < 12; ++universe) {
        reference::RandomUniverse(random);
        for (int trial = 0; trial < 25; ++trial) {
            const auto start =
                static_cast<SectorNumber>(std::uniform_int_distribution<int>(1, MaxSector)(random));
            std::vector<bool> avoidedFlags(MaxSector + 1, false);
            SectorSet avoided;
            // Odd trials avoid up to 40 sectors, fewer when a draw repeats or hits the start. The
            // flags and the set must name the same sectors, since each implementation takes its
            // own form.
            if (trial % 2 == 1) {
                for (int n = 0; n < 40; ++n) {
                    const int sector = std::uniform_int_distribution<int>(1, MaxSector)(random);
                    if (sector != start) {
                        avoidedFlags[static_cast<std::size_t>(sector)] = true;
                        avoided.set(static_cast<std::size_t>(sector));
                    }
                }
            }
            SCOPED_TRACE("universe " + std::to_string(universe) + ", start " +
                         std::to_string(start) + (trial % 2 == 1 ? ", avoiding" : ""));
            const reference::Passes expected = reference::RunPasses(start, avoidedFlags);
            const Reach reach = ReachFrom(start, avoided);
            std::vector<int> order(reach.order.begin(), reach.order.end());
            EXPECT_EQ(order, reference::NearestFirst(expected));
            for (int sector = 1; sector <= MaxSector; ++sector) {
                const auto at = static_cast<std::size_t>(sector);
                // ASSERT leaves the test at the first mismatch, where EXPECT could report up to
                // 1000 sectors for one start.
                ASSERT_EQ(reach.jumps[at], expected.jumps[at]) << "sector " << sector;
                ASSERT_EQ(PathTo(reach, static_cast<SectorNumber>(sector)),
                          reference::PathOf(expected, sector))
                    << "sector " << sector;
            }
        }
    }
}

// A search for one destination stops early, but shows the path the whole passes show.
TEST_F(GraphTest, APathSearchAgreesWithThePassesToItsDestination) {
    std::mt19937 random(98);
    int found = 0;
    int notFound = 0;
    for (int universe = 0; universe < 12; ++universe) {
        reference::RandomUniverse(random);
        for (int trial = 0; trial < 40; ++trial) {
            const auto start =
                static_cast<SectorNumber>(std::uniform_int_distribution<int>(1, MaxSector)(random));
            const auto destination =
                static_cast<SectorNumber>(std::uniform_int_distribution<int>(1, MaxSector)(random));
            // Equal ends are answered AlreadyThere or NoWarps, outcomes the comparison below does
            // not allow for.
            if (start == destination || !IsKnown(Universe[start])) {
                continue;
            }
            const PathSearch search = SearchPath(start, destination);
            // Given the destination, the reference stops early as well; a parent is never changed
            // once set, so the path is the one a full run would give.
            const std::vector<SectorNumber> expected =
                reference::PathOf(reference::RunPasses(start, {}, destination), destination);
            EXPECT_EQ(search.path, expected) << start << " to " << destination;
            EXPECT_EQ(search.outcome,
                      expected.empty() ? PathOutcome::NotFound : PathOutcome::Found);
            ++(expected.empty() ? notFound : found);
        }
    }
    EXPECT_GT(found, 50); // both kinds of answer were met
    EXPECT_GT(notFound, 50);
}

TEST_F(GraphTest, ReachEndsAtNinetyEightJumps) {
    // In the chain, sector s lies s - 1 jumps from sector 1: 99 is 98 jumps out and reached, 100
    // is 99 out and not. Starting from 2 brings 100 back to 98 jumps.
    Chain(1, 101);
    const Reach reach = ReachFrom(1);
    EXPECT_EQ(reach.jumps[99], 98);
    EXPECT_EQ(reach.jumps[100], -1);
    EXPECT_EQ(reach.jumps[101], -1);
    EXPECT_EQ(reach.order.size(), 99u);
    EXPECT_EQ(SearchPath(1, 99).path.size(), 99u);
    EXPECT_EQ(SearchPath(1, 100).outcome, PathOutcome::NotFound);
    EXPECT_EQ(SearchPath(2, 100).outcome, PathOutcome::Found);
}

TEST_F(GraphTest, AvoidedSectorsAreNeverEntered) {
    // 1 -> 2 -> 4 and 1 -> 3 -> 5 -> 4: around 2 the path is one jump longer.
    Warps(1, {2, 3});
    Warps(2, {4});
    Warps(3, {5});
    Warps(5, {4});
    EXPECT_EQ(SearchPath(1, 4).path, (std::vector<SectorNumber>{1, 2, 4}));
    SectorSet avoided;
    avoided.set(2);
    EXPECT_EQ(SearchPath(1, 4, avoided).path, (std::vector<SectorNumber>{1, 3, 5, 4}));
    avoided.set(5);
    // Sector 3 leads only to 5, so avoiding 5 as well closes the second way and leaves just 1 and
    // 3 reachable.
    EXPECT_EQ(SearchPath(1, 4, avoided).outcome, PathOutcome::NotFound);
    EXPECT_EQ(ReachFrom(1, avoided).order, (std::vector<SectorNumber>{1, 3}));
}

TEST_F(GraphTest, ShortAnswersComeBeforeAnySearch) {
    Warps(5, {6});
    Universe[8].portClass = 2; // known port, no warps
    struct Case {
        SectorNumber start;
        SectorNumber destination;
        PathOutcome outcome;
        std::vector<SectorNumber> path;
    };
    // A start without warps is answered first: 8 to 8 gives NoWarps, while 5 to 5 gives
    // AlreadyThere with a path of one sector, because 5 has a warp. Start 0 counts as having no
    // warps, and a destination past the last sector is simply not found.
    const Case cases[] = {
        {8, 5, PathOutcome::NoWarps, {}},       {8, 8, PathOutcome::NoWarps, {}},
        {5, 5, PathOutcome::AlreadyThere, {5}}, {5, 999, PathOutcome::NotFound, {}},
        {0, 5, PathOutcome::NoWarps, {}},       {5, 1001, PathOutcome::NotFound, {}},
        {5, 6, PathOutcome::Found, {5, 6}},
    };
    for (const Case& c : cases) {
        const PathSearch search = SearchPath(c.start, c.destination);
        EXPECT_EQ(search.outcome, c.outcome) << c.start << " to " << c.destination;
        EXPECT_EQ(search.path, c.path) << c.start << " to " << c.destination;
    }
}

} // namespace
} // namespace zorbix
