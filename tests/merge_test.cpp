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
    static bool Merge(const Shown& shown, SectorNumber sector = 17) {
        return MergeSector(sector, shown.display, shown.warps);
    }
};

TEST_F(MergeTest, FirstDisplayScansTheSectorAndTakesItsWarpsInOrder) {
    // The display's warps come as the line shows them, not as a list taken over whole.
    Universe[17].mapLevel = 4;
    Universe[17].mapX = -12;
    Universe[17].mapY = 30;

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
    const Case cases[] = {
        {3, "Beta Base", "Old = Alpha Base(17), New = Beta Base\n"},
        {3, "alpha base", "Old = Alpha Base(17), New = alpha base\n"},
        {6, "Alpha Base", ""},
        {NoPort, "None", "Old = Alpha Base(17), New = None\n"},
        {NoPort, "", "Old = Alpha Base(17), New = \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shownName);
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

TEST_F(MergeTest, AMergeSaidToChangeNothingChangesNothing) {
    // Every stored state against every display: where the merge is said to change nothing,
    // it must leave the record and the console as they were. A display merged just before
    // is said to change nothing unless its merge told of a port change.
    struct Stored {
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
    int saidNothing = 0;
    for (const Stored& before : stored) {
        for (const Shown& shown : displays) {
            SCOPED_TRACE(before.portName + "/" + before.planetName + " shown " +
                         std::string(NameText(shown.display.portName)) + "/" +
                         std::string(NameText(shown.display.planetName)));
            SectorRecord& record = Universe[17];
            record.scanned = before.scanned;
            record.portClass = before.portClass;
            record.portName = before.portName;
            record.planetName = before.planetName;
            if (MergeChangesNothing(17, shown.display)) {
                ++saidNothing;
                EXPECT_FALSE(Merge(shown));
                EXPECT_EQ(record.scanned, before.scanned);
                EXPECT_EQ(record.portClass, before.portClass);
                EXPECT_EQ(record.portName, before.portName);
                EXPECT_EQ(record.planetName, before.planetName);
                EXPECT_EQ(Output(), "");
            } else {
                Merge(shown);
                bool told = Output() != "";
                EXPECT_EQ(MergeChangesNothing(17, shown.display), !told);
            }
        }
    }
    EXPECT_GT(saidNothing, 0);
    EXPECT_FALSE(MergeChangesNothing(MaxSector + 1, displays[0].display));
}

TEST_F(MergeTest, DisplaysShowTheSameWhenClassAndNamesAreAlike) {
    // Names are held in records of their own, whose bytes past the name's end are anything.
    auto name = [](const std::string& text, char after) {
        ShownName shown;
        shown.text.fill(after);
        SetName(shown, text);
        return shown;
    };
    DisplayShown one{3, name("Alpha", 'x'), name("Green", 'y')};
    DisplayShown other{3, name("Alpha", 'z'), name("Green", 'w')};
    EXPECT_TRUE(SameShown(one, other));
    struct Case {
        std::string name;
        DisplayShown shown;
        bool same;
    };
    const Case cases[] = {
        {"another class", {4, name("Alpha", 'x'), name("Green", 'y')}, false},
        {"a name one longer", {3, name("Alphax", 'x'), name("Green", 'y')}, false},
        {"a planet's first letter", {3, name("Alpha", 'x'), name("green", 'y')}, false},
        {"no planet", {3, name("Alpha", 'x'), name("", 'y')}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SameShown(one, c.shown), c.same);
    }
    // Sixteen characters: the last is compared too.
    DisplayShown full{3, name("Sixteen Letters!", 'x'), name("", 'y')};
    DisplayShown lastOther{3, name("Sixteen Letters?", 'x'), name("", 'y')};
    DisplayShown ninth{3, name("Sixteen_Letters!", 'x'), name("", 'y')};
    EXPECT_TRUE(SameShown(full, DisplayShown{3, name("Sixteen Letters!", 'q'), name("", 'r')}));
    EXPECT_FALSE(SameShown(full, lastOther));
    EXPECT_FALSE(SameShown(full, ninth));
}

} // namespace
} // namespace zorbix
