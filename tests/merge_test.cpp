/*
 * Checks how a merge folds one parsed sector display into the sector's record in Universe. A test
 * builds a display, hands it with its warps to MergeSector, and then reads the record, the
 * returned flags and the console text. Warps accumulate over displays, a recorded port stays as
 * first stored, and the planet follows the latest display. Output takes the captured text away
 * when it is called, so an expected empty string covers what ran since the call before.
 */
#include "test_support.h"

#include "journal/merge.h"
#include "universe/universe.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace zorbix {
namespace {

using test::Targets;

// A display as the parser hands it to the merge: what it shows of the port and planet, and
// the warp targets of its Warps line in their order.
struct Shown {
    DisplayShown display;
    std::vector<SectorNumber> warps;
};

// Names go in through SetName, so a name over 16 characters is already cut when the merge sees it,
// as it would be in a display from the parser.
Shown Display(PortClass portClass, const std::string& portName, const std::string& planetName,
              std::initializer_list<SectorNumber> warps) {
    Shown shown;
    shown.display.portClass = portClass;
    SetName(shown.display.portName, portName);
    SetName(shown.display.planetName, planetName);
    shown.warps = warps;
    return shown;
}

class MergeTest : public test::ConsoleTest {
  protected:
    // Gives back newlyScanned and drops the changed flag, so a false here means that the sector
    // had been scanned before or was out of range, not that the record stayed the same.
    static bool Merge(const Shown& shown, SectorNumber sector = 17) {
        return MergeSector(sector, shown.display, shown.warps).newlyScanned;
    }
};

TEST_F(MergeTest, FirstDisplayScansTheSectorAndTakesItsWarpsInOrder) {
    // The display's warps come as the line shows them, not as a list taken over whole.
    Universe[17].mapLevel = 4;
    Universe[17].mapX = -12;
    Universe[17].mapY = 30;

    // Of the five warps the second 4 and the second 9 are dropped as already stored, which leaves
    // 4, 9, 23.
    EXPECT_TRUE(Merge(Display(3, "Alpha Base", "Greenworld", {4, 9, 4, 23, 9})));

    const SectorRecord& stored = Universe[17];
    EXPECT_EQ(stored.scanned, 1);
    EXPECT_EQ(Targets(stored.warps), (std::vector<SectorNumber>{4, 9, 23}));
    EXPECT_EQ(stored.portClass, 3);
    EXPECT_EQ(stored.portName, "Alpha Base");
    EXPECT_EQ(stored.planetName, "Greenworld");
    EXPECT_EQ(stored.mapLevel, 4);
    EXPECT_EQ(stored.mapX, -12);
    EXPECT_EQ(stored.mapY, 30);
    for (SectorNumber target : {4, 9, 23}) { // targets get no warp back and stay unscanned
        EXPECT_FALSE(IsKnown(Universe[target]) || IsScanned(Universe[target])) << target;
    }
    EXPECT_EQ(Output(), "");
}

TEST_F(MergeTest, TheSameDisplayAgainChangesNothing) {
    EXPECT_TRUE(Merge(Display(3, "Alpha Base", "Greenworld", {4, 9, 23})));
    EXPECT_FALSE(Merge(Display(3, "Alpha Base", "Greenworld", {4, 9, 23})));

    const SectorRecord& stored = Universe[17];
    EXPECT_EQ(Targets(stored.warps), (std::vector<SectorNumber>{4, 9, 23}));
    EXPECT_EQ(stored.portClass, 3);
    EXPECT_EQ(stored.portName, "Alpha Base");
    EXPECT_EQ(stored.planetName, "Greenworld");
    EXPECT_EQ(Output(), "");
}

TEST_F(MergeTest, LaterDisplaysAppendNewTargetsInTheirOrder) {
    Merge(Display(NoPort, "", "", {4, 9, 23}));
    // The 23 and the 4 are stored already, so 7 and 2 go to the end as shown, not in numeric
    // order. The result is false although the record grew, because the first merge had scanned the
    // sector.
    EXPECT_FALSE(Merge(Display(NoPort, "", "", {23, 7, 4, 2})));
    EXPECT_EQ(Targets(Universe[17].warps), (std::vector<SectorNumber>{4, 9, 23, 7, 2}));

    Merge(Display(NoPort, "", "", {})); // no numbers at all
    EXPECT_EQ(Targets(Universe[17].warps), (std::vector<SectorNumber>{4, 9, 23, 7, 2}));
}

TEST_F(MergeTest, ADisplayWithoutWarpsScansTheSectorWithoutMakingItKnown) {
    EXPECT_TRUE(Merge(Display(NoPort, "", "", {})));
    EXPECT_TRUE(IsScanned(Universe[17]));
    EXPECT_FALSE(IsKnown(Universe[17]));
    EXPECT_FALSE(Merge(Display(NoPort, "", "", {5})));
    EXPECT_EQ(Targets(Universe[17].warps), (std::vector<SectorNumber>{5}));
}

TEST_F(MergeTest, APortIsRecordedOnceAndKept) {
    // The name None comes with class NoPort, and the class decides: nothing is recorded, and the
    // real port shown later can still be stored without a port-change line.
    Merge(Display(NoPort, "None", "", {1}));
    EXPECT_FALSE(HasPort(Universe[17]));
    Merge(Display(NoPort, "", "", {1}));
    EXPECT_FALSE(HasPort(Universe[17]));
    EXPECT_EQ(Output(), "");

    Merge(Display(3, "Alpha Base", "", {1}));
    EXPECT_EQ(Universe[17].portClass, 3);
    EXPECT_EQ(Universe[17].portName, "Alpha Base");

    Merge(Display(5, "Alpha Base", "", {1})); // same name, other class: no line
    EXPECT_EQ(Universe[17].portClass, 3);
    EXPECT_EQ(Output(), "");
}

TEST_F(MergeTest, AKnownPortShownUnderAnotherNameWritesThePortChangeLine) {
    struct Case {
        PortClass shownClass;
        std::string shownName;
        std::string line;
    };
    // Names are compared with their case, so alpha base counts as another name, while a different
    // class alone writes nothing. A display without a port reports too, and its empty name leaves
    // a space at the end of the line.
    const Case cases[] = {
        {3, "Beta Base", "Old = Alpha Base(17), New = Beta Base\n"},
        {3, "alpha base", "Old = Alpha Base(17), New = alpha base\n"},
        {6, "Alpha Base", ""},
        {NoPort, "None", "Old = Alpha Base(17), New = None\n"},
        {NoPort, "", "Old = Alpha Base(17), New = \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shownName);
        // Port and name are put back before each case, so a merge that wrongly stored the shown
        // port could not affect the next case.
        Universe[17].portClass = 3;
        Universe[17].portName = "Alpha Base";
        Merge(Display(c.shownClass, c.shownName, "", {1}));
        EXPECT_EQ(Output(), c.line);
        EXPECT_EQ(Universe[17].portClass, 3);
        EXPECT_EQ(Universe[17].portName, "Alpha Base");
    }
}

TEST_F(MergeTest, ThePlanetFollowsTheLatestDisplay) {
    Merge(Display(NoPort, "", "Greenworld", {1}));
    EXPECT_EQ(Universe[17].planetName, "Greenworld");
    Merge(Display(NoPort, "", "Ice Rock", {1}));
    EXPECT_EQ(Universe[17].planetName, "Ice Rock");
    Merge(Display(NoPort, "", "", {1}));
    EXPECT_EQ(Universe[17].planetName, "");
}

TEST_F(MergeTest, ASectorAboveTheUniverseIsLeftOut) {
    // MaxSector + 1 must be refused before a record is touched. The highest sector is looked at in
    // case the number was clamped into range, and entry 5 in case the warp target was marked.
    EXPECT_FALSE(Merge(Display(3, "Far Base", "Far", {5}), MaxSector + 1));
    EXPECT_FALSE(IsKnown(Universe[MaxSector]) || IsScanned(Universe[MaxSector]));
    EXPECT_FALSE(IsKnown(Universe[5]) || IsScanned(Universe[5]));
    EXPECT_EQ(Output(), "");
}

TEST_F(MergeTest, EntryZeroTakesDisplaysWithoutASectorNumber) {
    // Entry 0 is never reset, so it starts with port class 0 rather than NoPort.
    EXPECT_TRUE(Merge(Display(2, "Nowhere", "", {5}), 0));
    EXPECT_EQ(Output(), "Old = (0), New = Nowhere\n");
    EXPECT_TRUE(IsScanned(Universe[0]));
    EXPECT_FALSE(Merge(Display(2, "Nowhere", "", {6}), 0));
    EXPECT_EQ(Targets(Universe[0].warps), (std::vector<SectorNumber>{5, 6}));
}

TEST_F(MergeTest, AMergeSaysWhetherItChangedTheRecord) {
    // Every stored state against every display, with and without a warp to add: a merge that
    // says it changed nothing leaves the record as it was, and one that says it changed the
    // record did. A port-change line changes nothing.
    struct Stored {
        // This is a number rather than a flag: 2 counts as scanned as much as 1, so newlyScanned
        // is expected for 0 alone.
        std::uint8_t scanned;
        PortClass portClass;
        std::string portName;
        std::string planetName;
    };
    const Stored stored[] = {
        {0, NoPort, "", ""},
        {1, NoPort, "", ""},
        {1, NoPort, "", "Greenworld"},
        {1, 3, "Alpha Base", ""},
        {1, 3, "Alpha Base", "Ice"},
        {2, 3, "Alpha Base", ""},
        {1, 3, "Alpha Base Sixte", ""},
    };
    const Shown displays[] = {
        Display(NoPort, "", "", {}),
        Display(NoPort, "None", "", {}),
        Display(NoPort, "", "Greenworld", {}),
        Display(3, "Alpha Base", "", {}),
        Display(5, "Alpha Base", "Ice", {}),
        Display(3, "Beta Base", "", {}),
        Display(3, "Alpha Base Sixteen", "", {}), // cut to 16, as the record holds it
        Display(3, "Alpha Base Sixtf", "", {}),
    };
    // Seven stored states, eight displays and two warp lists make 112 merges. Both counters must
    // end above zero, or the loop would have tested one answer of the flag and not the other.
    int saidNothing = 0;
    int saidChanged = 0;
    for (const Stored& before : stored) {
        for (const Shown& shown : displays) {
            for (bool newWarp : {false, true}) {
                SCOPED_TRACE(before.portName + "/" + before.planetName + " shown " +
                             std::string(NameText(shown.display.portName)) + "/" +
                             std::string(NameText(shown.display.planetName)) +
                             (newWarp ? " with a new warp" : ""));
                SectorRecord& record = Universe[17];
                // The warp list is rebuilt before each merge, because a 9 added in the round
                // before would leave the next one nothing new to add.
                FreeWarps(record);
                AddWarp(record, 4);
                record.scanned = before.scanned;
                record.portClass = before.portClass;
                record.portName = before.portName;
                record.planetName = before.planetName;
                std::vector<SectorNumber> warps{4};
                if (newWarp) {
                    warps.push_back(9);
                }
                MergeResult result = MergeSector(17, shown.display, warps);
                // The record starts with the one warp 4, which is shown again each time, so a
                // count of 1 means that no warp was added; with the 9 it becomes 2.
                bool same = record.scanned == before.scanned &&
                            record.portClass == before.portClass &&
                            record.portName == before.portName &&
                            record.planetName == before.planetName && WarpCount(record.warps) == 1;
                EXPECT_EQ(result.changed, !same);
                EXPECT_EQ(result.newlyScanned, before.scanned == 0);
                Output();
                ++(result.changed ? saidChanged : saidNothing);
            }
        }
    }
    EXPECT_GT(saidNothing, 0);
    EXPECT_GT(saidChanged, 0);
    EXPECT_FALSE(
        MergeSector(MaxSector + 1, displays[0].display, std::vector<SectorNumber>{4}).changed);
}

} // namespace
} // namespace zorbix
