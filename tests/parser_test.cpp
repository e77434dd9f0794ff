#include "journal_reference.h"
#include "test_support.h"

#include "journal/parser.h"
#include "universe/universe.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace zorbix {
namespace {

using test::Targets;

// Everything the journal import can have written, sector by sector, for comparing whole
// universes.
std::string Describe() {
    std::ostringstream text;
    for (SectorNumber number = 0; number <= MaxSector; ++number) {
        const SectorRecord& sector = Universe[number];
        // Entries still in their starting state are left out, so an empty result means that
        // nothing was stored. Entry 0 starts with port class 0 and the others with NoPort, which
        // is why the comparison depends on the number; with NoPort for all, entry 0 would show up
        // in each description.
        if (!IsScanned(sector) && !IsKnown(sector) && !HasPlanet(sector) &&
            sector.portClass == (number == 0 ? 0 : NoPort)) {
            continue;
        }
        text << number << ": scanned " << int(sector.scanned) << ", port " << int(sector.portClass)
             << " '" << sector.portName << "', planet '" << sector.planetName << "', warps";
        for (SectorNumber target : Targets(sector.warps)) {
            text << ' ' << target;
        }
        text << '\n';
    }
    return text.str();
}

// Lines joined with carriage returns, each line ended.
std::string Lines(const std::vector<std::string>& lines, const std::string& end = "\r") {
    std::string text;
    for (const std::string& line : lines) {
        text += line + end;
    }
    return text;
}

class ParserTest : public test::ConsoleTest {
  protected:
    void SetUp() override {
        test::ConsoleTest::SetUp();
        dir = test::MakeTempDir();
        import.utf8 = false; // whatever the locale; the tests of UTF-8 journals set it
    }

    // Parses text as one journal file of the import under way; gives the console output.
    std::string Parse(const std::string& text) {
        std::string path = dir + "/journal" + std::to_string(++files);
        test::WriteFile(path, text);
        std::FILE* journal = std::fopen(path.c_str(), "rb");
        // EXPECT is used with a check for null because ASSERT returns without a value and so does
        // not compile in a function that returns a string.
        EXPECT_NE(journal, nullptr);
        if (journal != nullptr) {
            // The same import is passed each time, so what one journal leaves in it is there when
            // the next begins.
            ParseJournal(journal, import);
            std::fclose(journal);
        }
        return Output();
    }

    // A fresh universe and import, as for a new run.
    void Restart() {
        import = JournalImport{};
        import.utf8 = false; // whatever the locale; the tests of UTF-8 journals set it
        test::ResetUniverse();
        InitUniverse();
        Output();
    }

    std::string dir;
    int files = 0;
    JournalImport import;
};

TEST_F(ParserTest, WorkedExample) {
    std::string output = Parse(Lines({
        "Sector  : 17",
        "Beacon  : Welcome",
        "Ports   : Alpha Base, 3",
        "Planets : Greenworld",
        "Status  : 12",
        "Warps   : 4 - (9) - 23 - 4",
    }));
    EXPECT_EQ(output, "   5 No match on scan = Status\n");
    EXPECT_TRUE(import.newlyScanned);
    EXPECT_EQ(Describe(),
              "17: scanned 1, port 3 'Alpha Base', planet 'Greenworld', warps 4 9 23\n");
}

TEST_F(ParserTest, LabelsInsideADisplay) {
    struct Case {
        std::string line; // line 2 of a display of sector 5
        std::string output;
        std::string portName;
        std::string planetName;
    };
    // A label runs to the first space or colon and is cut to 8 characters. So a line that begins
    // with either has an empty label and passes quietly, FightersAndMore matches as Fighters,
    // Commander is reported as Commande, and a tab stays part of the label. Upper and lower case
    // differ as well.
    const Case cases[] = {
        {"Fighters: 40", "", "", ""},
        {"FightersAndMore: 40", "", "", ""}, // compared by its first 8 characters
        {"Beacon  : Keep out", "", "", ""},
        {"Traders : none", "", "", ""},
        {"Aliens  : 2", "", "", ""},
        {"Federals: 1", "", "", ""},
        {"Mines   : 5", "", "", ""},
        {"", "", "", ""},
        {" Ports  : Hidden, 2", "", "", ""},
        {":Ports  : Hidden, 2", "", "", ""},
        {"Ports: Close, 2", "", "Close", ""},     // only the Sector line needs column 9
        {"Planets Rock", "", "", "Planets Rock"}, // no colon: read from the line's start
        {"PlanetsX: Rock", "   2 No match on scan = PlanetsX\n", "", ""},
        {"warps   : 6", "   2 No match on scan = warps\n", "", ""},
        {"Ports\t: Tabbed, 2", "   2 No match on scan = Ports\t\n", "", ""},
        {"Commander: Zed", "   2 No match on scan = Commande\n", "", ""},
        {"Status", "   2 No match on scan = Status\n", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Restart();
        EXPECT_EQ(Parse(Lines({"Sector  : 5", c.line, "Warps   : 6"})), c.output);
        EXPECT_TRUE(IsScanned(Universe[5])); // the display went on to its Warps line
        EXPECT_EQ(Universe[5].portName, c.portName);
        EXPECT_EQ(Universe[5].planetName, c.planetName);
        EXPECT_EQ(Targets(Universe[5].warps), (std::vector<SectorNumber>{6}));
    }
}

TEST_F(ParserTest, OnlyASectorLineWithItsColonInColumnNineOpensADisplay) {
    struct Case {
        std::string line;
        SectorNumber opened; // -1: no display
    };
    // The word Sector, two spaces and the colon fill columns 1 to 9. With Sectors or with a
    // leading space the colon is in column 9 too, but the text before it is wrong. The first run
    // of digits is the number, so 12 - 14 opens 12, and a line without digits gives 0 and opens
    // entry 0.
    const Case cases[] = {
        {"Sector  : 12", 12},  {"Sector  : 0012", 12},     {"Sector  : 12 - 14", 12},
        {"Sector  :12", 12},   {"Sector  : (312) x", 312}, {"Sector  : 1000", 1000},
        {"Sector  : none", 0}, {"Sector  :", 0},           {"Sector : 12", -1},
        {"Sector: : 12", -1}, // its first colon is in column 7
        {"Sector   : 12", -1}, {"Sector\t\t: 12", -1},     {"sector  : 12", -1},
        {"Sectors : 12", -1},  {" Sector : 12", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Restart();
        EXPECT_EQ(Parse(Lines({c.line, "Planets : Moon", "Warps   : 7"})), "");
        if (c.opened < 0) {
            EXPECT_EQ(Describe(), "");
            EXPECT_FALSE(import.newlyScanned);
        } else {
            EXPECT_TRUE(import.newlyScanned);
            EXPECT_TRUE(IsScanned(Universe[c.opened]));
            EXPECT_EQ(Targets(Universe[c.opened].warps), (std::vector<SectorNumber>{7}));
            EXPECT_EQ(Universe[c.opened].planetName, "Moon");
        }
    }
}

TEST_F(ParserTest, PortsLines) {
    struct Case {
        std::string line;
        std::string name;
        PortClass portClass;
    };
    // The class is the number after the name, so digits inside a name do not count: Dock 42 has
    // class 0. Numbers from 9 up become 8, which keeps them apart from NoPort, printed as 9 by
    // Describe. None means no port whatever number follows. A comma ends a name but not as its
    // first character, so one line gives the name ,Odd.
    const Case cases[] = {
        {"Ports   : Alpha Base, 3", "Alpha Base", 3},
        {"Ports   : Vexa Hub, Class 5 (sells Ore)", "Vexa Hub", 5},
        {"Ports   : None", "None", NoPort},
        {"Ports   : None, 4", "None", NoPort},
        {"Ports   :", "", NoPort},
        {"Ports   :      ", "", NoPort},
        {"Ports   : Quiet Dock", "Quiet Dock", 0},
        {"Ports   : Quiet Dock, no class", "Quiet Dock", 0},
        {"Ports   : Dock 9 West, 2", "Dock 9 West", 2},
        {"Ports   : Dock 42", "Dock 42", 0},
        {"Ports   : Seventeen Letters A, 6", "Seventeen Letter", 6},
        {"Ports   : Dock   , 4", "Dock", 4},
        {"Ports   : ,Odd, 1", ",Odd", 1},
        {"Ports   : Zero, 0", "Zero", 0},
        {"Ports   : Seven, 7", "Seven", 7},
        {"Ports   : Eight, 8", "Eight", 8},
        {"Ports   : Nine, 9", "Nine", 8},
        {"Ports   : Twelve, 12", "Twelve", 8},
        {"Ports   : Huge, 999999999999", "Huge", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Restart();
        EXPECT_EQ(Parse(Lines({"Sector  : 5", c.line, "Warps   : 6"})), "");
        // The import still holds the last display after its merge, and there a name such as None
        // is kept. The record takes a name together with a class other than NoPort, hence the two
        // different expectations.
        EXPECT_EQ(NameText(import.shown.portName), c.name);
        EXPECT_EQ(import.shown.portClass, c.portClass);
        EXPECT_EQ(Universe[5].portClass, c.portClass);
        EXPECT_EQ(Universe[5].portName, c.portClass == NoPort ? "" : c.name);
    }
}

TEST_F(ParserTest, OfTwoPortsLinesTheLaterCounts) {
    // Ports lines fill the display under way and reach the record with the Warps line. Had First
    // been merged on its own, it would have stayed, because a recorded port is kept.
    Parse(Lines({"Sector  : 5", "Ports   : First, 2", "Ports   : Second, 4", "Warps   : 6"}));
    EXPECT_EQ(Universe[5].portName, "Second");
    EXPECT_EQ(Universe[5].portClass, 4);
}

TEST_F(ParserTest, PlanetsLines) {
    struct Case {
        std::vector<std::string> lines; // between the Sector and the Warps line
        std::string planet;
    };
    // The name is the whole rest of the line, commas included. Spaces at its end are removed
    // before the cut to 16, so a space that the cut leaves as the sixteenth character stays, as in
    // the third case. The indented line has an empty label, so it does not extend the planet's
    // name.
    const Case cases[] = {
        {{"Planets : Greenworld"}, "Greenworld"},
        {{"Planets : Rock, Ice, Dust"}, "Rock, Ice, Dust"},
        {{"Planets : Greenworld (2), Ice"}, "Greenworld (2), "}, // cut to 16
        {{"Planets :    "}, ""},
        {{"Planets : Dune   "}, "Dune"},
        {{"Planets : Dune", "          Second Moon"}, "Dune"},
        {{"Planets : Dune", "Planets : Ember"}, "Ember"},
        {{"Beacon  : no planet line"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.front());
        Restart();
        std::vector<std::string> lines{"Sector  : 5"};
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        lines.push_back("Warps   : 6");
        EXPECT_EQ(Parse(Lines(lines)), "");
        EXPECT_EQ(Universe[5].planetName, c.planet);
    }
}

std::string Repeated(const std::string& piece, std::size_t times) {
    std::string text;
    for (std::size_t time = 0; time < times; ++time) {
        text += piece;
    }
    return text;
}

TEST_F(ParserTest, WarpsLines) {
    struct Case {
        std::string line;
        std::vector<SectorNumber> targets;
    };
    // A 0 ends the list, so 4 - 0 - 9 gives 4 alone, while a number above 1000 is left out and
    // reading goes on. Counted from the character after the colon, 61 dashes put the digits of 123
    // at offsets 62, 63 and 64, on both sides of the edge after 63, and 60 dashes let them end
    // right at it. The 64 zeros fill offsets 0 to 63 and leave the 3 beyond.
    const Case cases[] = {
        {"Warps to Sector(s) :  2 - (3) - 4", {2, 3, 4}},
        {"Warps   : 4 - 9 - 4 - 9 - 1", {4, 9, 1}},
        {"Warps   : 4 - 0 - 9", {4}},
        {"Warps   : 0 - 9", {}},
        {"Warps   : none", {}},
        {"Warps   :", {}},
        {"Warps   : 1000 - 1", {1000, 1}},
        {"Warps   : 1001 - 5 - 32768 - 6", {5, 6}},
        {"Warps   : 99999999999999999999 - 7", {7}},
        {"Warps   : 007", {7}},
        {"Warps   : 0000000000012 - 000000003", {12, 3}},
        {"Warps   : 17", {17}}, // a warp to itself is kept like any other
        // Numbers are read from a word of digit bits for each 64 bytes of the line: runs
        // that reach across those edges, fill one, or stop the line past one.
        {"Warps   : " + std::string(61, '-') + "123 - 4", {123, 4}},
        {"Warps   : " + std::string(60, '-') + "123 - 4", {123, 4}},
        {"Warps   : " + std::string(70, '7') + " - 5", {5}},
        {"Warps   :" + std::string(64, '0') + "3 - 5", {3, 5}},
        {"Warps   : " + Repeated("1 - ", 40) + "0 - 2", std::vector<SectorNumber>{1}},
        {"Warps   : " + Repeated("(999) ", 30) + "998", {999, 998}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Restart();
        EXPECT_EQ(Parse(Lines({"Sector  : 17", c.line})), "");
        EXPECT_TRUE(IsScanned(Universe[17])); // merged even without targets
        EXPECT_EQ(Targets(Universe[17].warps), c.targets);
    }
}

// A sector shown again with the same Ports or Warps line is not read again; what it shows
// must come out as if it were.
TEST_F(ParserTest, ASectorShownAgainGetsWhatEachOfItsDisplaysShows) {
    // Warps lines of 64 and of 96 characters, and one longer, shown again with one digit
    // changed near their start, in their middle or at their end.
    std::string warps = "Warps   : " + Repeated("1 - ", 13) + "23";
    std::string warps96 = "Warps   : " + Repeated("1 - ", 21) + "23";
    auto changed = [](std::string line, std::size_t at, char digit) {
        line[at] = digit;
        return line;
    };
    // The changed indices below rest on these lengths, so the test stops here if a line was
    // edited.
    ASSERT_EQ(warps.size(), 64u);
    ASSERT_EQ(warps96.size(), 96u);
    struct Case {
        std::string name;
        std::vector<std::string> lines;
        std::vector<SectorNumber> targets5;
        std::vector<SectorNumber> targets7;
    };
    // Targets add up over displays. With the first digit changed to 4, the second line begins with
    // 4 but the record already holds 1 and 23, so the result is 1, 23, 4. A second line taken for
    // the first would leave out the 4.
    const Case cases[] = {
        {"the same line, other sectors",
         {"Sector  : 5", "Warps   : 6", "Sector  : 7", "Warps   : 6"},
         {6},
         {6}},
        {"a last digit changed",
         {"Sector  : 5", "Warps   : 6", "Sector  : 5", "Warps   : 8"},
         {6, 8},
         {}},
        {"one line longer",
         {"Sector  : 5", "Warps   : 6", "Sector  : 5", "Warps   : 6 - 9"},
         {6, 9},
         {}},
        {"a digit changed near the start",
         {"Sector  : 5", warps, "Sector  : 5", changed(warps, 10, '4')},
         {1, 23, 4},
         {}},
        {"a digit changed in the middle",
         {"Sector  : 5", warps, "Sector  : 5", changed(warps, 42, '5')},
         {1, 23, 5},
         {}},
        {"the last of 64 changed",
         {"Sector  : 5", warps, "Sector  : 5", changed(warps, 63, '4')},
         {1, 23, 24},
         {}},
        {"a line of 65, changed past 64",
         {"Sector  : 5", warps + "0", "Sector  : 5", warps + "1"},
         {1, 230, 231},
         {}},
        {"a digit changed past the first 64",
         {"Sector  : 5", warps96, "Sector  : 5", changed(warps96, 70, '5')},
         {1, 23, 5},
         {}},
        {"the last of 96 changed",
         {"Sector  : 5", warps96, "Sector  : 5", changed(warps96, 95, '4')},
         {1, 23, 24},
         {}},
        {"a line of 97, changed past 96",
         {"Sector  : 5", warps96 + "0", "Sector  : 5", warps96 + "1"},
         {1, 230, 231},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        Parse(Lines(c.lines));
        EXPECT_EQ(Targets(Universe[5].warps), c.targets5);
        EXPECT_EQ(Targets(Universe[7].warps), c.targets7);
    }
}

TEST_F(ParserTest, APortShownAgainIsTakenAgain) {
    std::string output = Parse(Lines({
        "Sector  : 5",
        "Ports   : Alpha, 3",
        "Warps   : 6",
        "Sector  : 7",
        "Ports   : Alpha, 3",
        "Warps   : 6",
        "Sector  : 5",
        "Ports   : Beta, 3",
        "Warps   : 6",
        "Sector  : 5",
        "Ports   : Beta, 3",
        "Warps   : 6",
        "Sector  : 9",
        "Ports   : None",
        "Warps   : 6",
        "Sector  : 9",
        "Ports   : Beta, 3",
        "Warps   : 6",
    }));
    // The new name is told at each display that shows it, not only at the first.
    EXPECT_EQ(output, "Old = Alpha(5), New = Beta\nOld = Alpha(5), New = Beta\n");
    EXPECT_EQ(Universe[7].portClass, 3);
    EXPECT_EQ(Universe[7].portName, "Alpha");
    EXPECT_EQ(Universe[9].portClass, 3);
    EXPECT_EQ(Universe[9].portName, "Beta");
}

TEST_F(ParserTest, ASectorShownAgainTakesThePlanetAndPortOfItsLatestDisplay) {
    // Sector 5 loses its planet in the second display, so the third has to set Dune anew although
    // its Planets line was seen before. Sector 7 goes from None shown twice to a real port.
    Parse(Lines({
        "Sector  : 5",
        "Planets : Dune",
        "Warps   : 6",
        "Sector  : 5",
        "Warps   : 6",
        "Sector  : 5",
        "Planets : Dune",
        "Warps   : 6",
        "Sector  : 7",
        "Ports   : None",
        "Warps   : 6",
        "Sector  : 7",
        "Ports   : None",
        "Warps   : 6",
        "Sector  : 7",
        "Ports   : Alpha, 3",
        "Warps   : 6",
    }));
    EXPECT_EQ(Universe[5].planetName, "Dune");
    EXPECT_EQ(Universe[7].portClass, 3);
    EXPECT_EQ(Universe[7].portName, "Alpha");
}

TEST_F(ParserTest, EachJournalReadsTheLinesItShowsWhateverTheOneBeforeShowed) {
    // Between two journals the universe may be loaded again: warps that a journal merged may
    // be gone when the next one shows the same lines, or the same display whole.
    const std::vector<std::string> display = {"<helm 5> look", "Sector  : 5", "Ports   : Alpha, 3",
                                              "Warps   : 6"};
    for (int times : {1, 3}) {
        SCOPED_TRACE(times);
        Restart();
        std::string journal;
        for (int time = 0; time < times; ++time) {
            journal += Lines(display);
        }
        Parse(journal);
        // The import is not renewed here, unlike in Restart, so anything it remembered of the
        // first journal could lead the second one to skip lines whose warps are gone.
        InitUniverse();
        Parse(journal);
        EXPECT_EQ(Targets(Universe[5].warps), (std::vector<SectorNumber>{6}));
        EXPECT_EQ(Universe[5].portName, "Alpha");
    }
}

// A display of sector 5 as the game shows it visit after visit.
const std::vector<std::string> VisitOfFive = {
    "Sector  : 5, in the Drift", "Beacon  : Keep moving", "Ports   : Alpha, 3", "Planets : Dune",
    "Warps   : 6 - 7",
};

TEST_F(ParserTest, ADisplayShownAgainWholeIsReadWhenItShowsAnythingElse) {
    // Three visits, after which the display is known whole, then one that differs.
    struct Case {
        std::string what;
        std::vector<std::string> visit;
        std::string output;
        std::string described;
    };
    const std::string alpha = "5: scanned 1, port 3 'Alpha', planet ";
    const Case cases[] = {
        {"the same again", VisitOfFive, "", alpha + "'Dune', warps 6 7\n"},
        {"another Sector line of the sector",
         {"Sector  : 5", "Beacon  : Keep moving", "Ports   : Alpha, 3", "Planets : Dune",
          "Warps   : 6 - 7"},
         "",
         alpha + "'Dune', warps 6 7\n"},
        {"a Warps line that goes on",
         {"Sector  : 5, in the Drift", "Beacon  : Keep moving", "Ports   : Alpha, 3",
          "Planets : Dune", "Warps   : 6 - 7 - 8"},
         "",
         alpha + "'Dune', warps 6 7 8\n"},
        {"the last warp another",
         {"Sector  : 5, in the Drift", "Beacon  : Keep moving", "Ports   : Alpha, 3",
          "Planets : Dune", "Warps   : 6 - 8"},
         "",
         alpha + "'Dune', warps 6 7 8\n"},
        {"another planet",
         {"Sector  : 5, in the Drift", "Beacon  : Keep moving", "Ports   : Alpha, 3",
          "Planets : Arrakis", "Warps   : 6 - 7"},
         "",
         alpha + "'Arrakis', warps 6 7\n"},
        {"a line more",
         {"Sector  : 5, in the Drift", "Beacon  : Keep moving", "Ports   : Alpha, 3",
          "Planets : Dune", "Ports   : Beta, 3", "Warps   : 6 - 7"},
         "Old = Alpha(5), New = Beta\n",
         alpha + "'Dune', warps 6 7\n"},
        {"a line less",
         {"Sector  : 5, in the Drift", "Beacon  : Keep moving", "Ports   : Alpha, 3",
          "Warps   : 6 - 7"},
         "",
         alpha + "'', warps 6 7\n"},
        {"a beacon that reports",
         {"Sector  : 5, in the Drift", "Beacom  : Keep moving", "Ports   : Alpha, 3",
          "Planets : Dune", "Warps   : 6 - 7"},
         "  17 No match on scan = Beacom\n",
         alpha + "'Dune', warps 6 7\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        EXPECT_EQ(
            Parse(Lines(VisitOfFive) + Lines(VisitOfFive) + Lines(VisitOfFive) + Lines(c.visit)),
            c.output);
        EXPECT_EQ(Describe(), c.described);
    }
}

TEST_F(ParserTest, ADisplayShownAgainWholeIsReadAgainOnceAnotherChangedItsSector) {
    std::vector<std::string> elsewhere = VisitOfFive;
    elsewhere[3] = "Planets : Arrakis";
    // The third display sets Arrakis. If the fourth were passed over as already known, Arrakis
    // would remain, so the knowledge of a display may hold just as long as the record is what that
    // display left.
    Parse(Lines(VisitOfFive) + Lines(VisitOfFive) + Lines(elsewhere) + Lines(VisitOfFive));
    EXPECT_EQ(Universe[5].planetName, "Dune");
}

TEST_F(ParserTest, ADisplayCutByTheEndOfABatchOfLinesIsReadWhole) {
    // The parser takes its lines in batches: the display that shows another planet lies
    // across the end of one for some number of blank lines before it.
    std::vector<std::string> elsewhere = VisitOfFive;
    elsewhere[3] = "Planets : Arrakis";
    for (int blanks = 200; blanks < 280; ++blanks) {
        SCOPED_TRACE(blanks);
        Restart();
        std::string usual = Lines(VisitOfFive, "\r\n");
        Parse(usual + usual + usual + std::string(2 * blanks, '\n') + Lines(elsewhere, "\r\n") +
              usual);
        EXPECT_EQ(Universe[5].planetName, "Dune");
    }
}

TEST_F(ParserTest, LinesOfDisplaysShownAgainWholeAreCountedAndTheirMessagesRepeat) {
    // Enough displays for several of the parser's batches of lines, some cut by a batch's end.
    const std::vector<std::string> reporting = {"Sector  : 9", "Status  : 12", "Warps   : 6"};
    std::string journal;
    std::string expected;
    int lines = 0;
    for (int visit = 0; visit < 400; ++visit) {
        // Each 50th visit reports. The first comes after 49 visits of six lines, which is 294, so
        // its Status line is 296, or lines + 2. The expected text uses the same width of four as
        // the parser's message.
        if (visit % 50 == 49) {
            journal += Lines(reporting, "\r\n");
            char number[16];
            std::snprintf(number, sizeof number, "%4d", lines + 2);
            expected += number + std::string(" No match on scan = Status\n");
            lines += 3;
        } else {
            journal += Lines(VisitOfFive, "\r\n") + "\r\n";
            lines += 6;
        }
    }
    EXPECT_EQ(Parse(journal), expected);
    EXPECT_EQ(Describe(), "5: scanned 1, port 3 'Alpha', planet 'Dune', warps 6 7\n"
                          "9: scanned 1, port 9 '', planet '', warps 6\n");
}

TEST_F(ParserTest, AJournalReadInPiecesReadsAsWhenReadAtOnce) {
    // Messages and merges with their line numbers, every line end, and a display whose
    // lines lie across the pieces: cut in two at every byte, and a byte at a time.
    const std::string journal = "<helm 5> look\r\nSector  : 5\r\nStatus  : 12\r"
                                "Ports   : Alpha, 3\nWarps   : 6 - 7\r\n\r\n"
                                "Sector  : 5\r\nPorts   : Beta, 3\r\nWarps   : 8\r\n"
                                "Sector  : 9\x1b[1m\nWarps   : 5\r";
    Restart();
    const std::string whole = Parse(journal);
    const std::string described = Describe();
    ASSERT_EQ(whole, "   3 No match on scan = Status\nOld = Alpha(5), New = Beta\n");
    auto inPieces = [&](const std::vector<std::string>& pieces) {
        Restart();
        JournalReading reading;
        for (const std::string& piece : pieces) {
            ImportJournalPiece(piece, reading, import);
        }
        EXPECT_EQ(Output(), whole);
        EXPECT_EQ(Describe(), described);
        // Eleven lines: a carriage return followed by a line feed counts once even if the cut
        // falls between them, and the empty line counts as well.
        EXPECT_EQ(reading.lineNumber, 11);
    };
    for (std::size_t cut = 0; cut <= journal.size(); ++cut) {
        SCOPED_TRACE(cut);
        inPieces({journal.substr(0, cut), journal.substr(cut)});
    }
    std::vector<std::string> bytes;
    for (char byte : journal) {
        bytes.emplace_back(1, byte);
    }
    inPieces(bytes);
}

TEST_F(ParserTest, InPiecesALineIsReadOnlyOnceItsEndHasCome) {
    JournalReading reading;
    // Read at once, the line would merge the display with 6 alone and close it, and the 7 would be
    // lost.
    ImportJournalPiece("Sector  : 5\r\nWarps   : 6", reading, import);
    EXPECT_FALSE(IsScanned(Universe[5])); // the Warps line may go on
    ImportJournalPiece(" - 7\r", reading, import);
    EXPECT_EQ(Targets(Universe[5].warps), (std::vector<SectorNumber>{6, 7}));
    // The line feed after that carriage return ends no line of its own.
    ImportJournalPiece("\nSector  : 8\r\nStatus  : x\r\n", reading, import);
    EXPECT_EQ(Output(), "   4 No match on scan = Status\n");
    EXPECT_EQ(reading.lineNumber, 4);
}

TEST_F(ParserTest, EachMergedDisplayTellsWhatItDid) {
    std::vector<MergedDisplay> told;
    import.merged = [&](const MergedDisplay& merged) { told.push_back(merged);
};
Parse(Lines({"Sector  : 5", "Warps   : 6", "Sector  : 5", "Warps   : 6", "Sector  : 5",
             "Planets : Dune", "Warps   : 6", "Sector  : 2000", "Warps   : 6", "Sector  : 7",
             "Ports   : Alpha, 3"}));
// The loop below indexes expected by the size of told, so the test must stop if there are not
// exactly three.
ASSERT_EQ(told.size(), 3u);
const bool expected[][2] = {{true, true}, {false, false}, {false, true}};
for (std::size_t index = 0; index < told.size(); ++index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(told[index].sector, 5);
    EXPECT_EQ(told[index].newlyScanned, expected[index][0]);
    EXPECT_EQ(told[index].changed, expected[index][1]);
}
// Neither the sector out of range nor the display never closed was merged.
EXPECT_EQ(import.lastDisplaySector, std::optional<SectorNumber>(5));
} // namespace

TEST_F(ParserTest, CursorForwardPaddingKeepsTheColonInItsColumn) {
    // A cursor-forward sequence counts as that many spaces, and as one without a number. Sector
    // with two of them puts the colon in column 9; if the sequence were removed like a colour
    // code, the colon would be in column 7 and no display would open.
    EXPECT_EQ(Parse(Lines({"Sector\x1b[2C: 77", "Ports\x1b[3C: Padded Dock, 2", "Warps\x1b[C: 5"})),
              "");
    EXPECT_EQ(Describe(), "77: scanned 1, port 2 'Padded Dock', planet '', warps 5\n");
}

TEST_F(ParserTest, EightBitControlsInNamesShowAsStandInsOutsideWellFormedUtf8) {
    // The bytes 9D, 9C and 9B start or end no sequence here, and each becomes a question mark. In
    // the planet, C3 A9 stays either way, since both bytes lie above 159, while 80 and 94 are kept
    // only as parts of a well-formed UTF-8 character. The literal is split after some hex escapes,
    // because a digit that followed would be read as part of the escape.
    const std::string journal = Lines({"Sector  : 5",
                                       "Ports   : \x9d"
                                       "2;TITLE\x9c\x9b"
                                       "7m, 2",
                                       "Planets : Caf\xc3\xa9 \xe2\x80\x94 X", "Warps   : 6"});
    for (bool utf8 : {false, true}) {
        SCOPED_TRACE(utf8 ? "UTF-8" : "another character set");
        Restart();
        import.utf8 = utf8;
        EXPECT_EQ(Parse(journal), "");
        EXPECT_EQ(Universe[5].portName, "?2;TITLE??7m");
        EXPECT_EQ(Universe[5].planetName,
                  utf8 ? "Caf\xc3\xa9 \xe2\x80\x94 X" : "Caf\xc3\xa9 \xe2?? X");
    }
}

// In a UTF-8 journal a control character written as UTF-8 (C2 80 to C2 9F) is one stand-in,
// and the 255 characters of a line count it as one.
TEST_F(ParserTest, AControlWrittenAsUtf8IsOneStandInOfAUtf8Journal) {
    std::string pairs;
    for (int i = 0; i < 150; ++i) {
        pairs += "\xc2\x85";
    }
    const std::string journal =
        Lines({"Sector  : 5",
               "Ports   : X\xc2\x9d"
               "0;PWNED\xc2\x9c, 2",
               "Planets : \xc2\x80\xc2\x9f\xc2\xa0\xc3\x80", "Warps   : " + pairs + " 7 - 8"});
    struct Case {
        bool utf8;
        const char* port;
        const char* planet;
        std::vector<SectorNumber> warps; // the numbers past 255 bytes count only in UTF-8
    };
    const Case cases[] = {
        {true, "X?0;PWNED?", "??\xc2\xa0\xc3\x80", {7, 8}},
        {false, "X\xc2?0;PWNED\xc2?", "\xc2?\xc2?\xc2\xa0\xc3?", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8 ? "UTF-8" : "another character set");
        Restart();
        import.utf8 = c.utf8;
        EXPECT_EQ(Parse(journal), "");
        EXPECT_EQ(Universe[5].portName, c.port);
        EXPECT_EQ(Universe[5].planetName, c.planet);
        EXPECT_EQ(Targets(Universe[5].warps), c.warps);
    }
}

TEST_F(ParserTest, LinesOutsideADisplayAreQuiet) {
    // A Warps line closes its display, so the Planets and Warps lines after it belong to none, and
    // 14 is not added to sector 12.
    EXPECT_EQ(Parse(Lines({
                  "\x1b[1;33m<helm 12>\x1b[0m look",
                  "Status  : 12",
                  "Warps   : 4 - 5",
                  "Ports   : Stray, 3",
                  "Sector  : 12",
                  "Warps   : 13",
                  "Planets : Stray",
                  "Warps   : 14",
                  "Fighters: 99",
              })),
              "");
    EXPECT_EQ(Describe(), "12: scanned 1, port 9 '', planet '', warps 13\n");
}

TEST_F(ParserTest, ASectorLineInsideADisplayLosesOnlyTheDisplayUnderWay) {
    std::string output = Parse(Lines({
        "Sector  : 5",
        "Ports   : Lost Dock, 1",
        "Sector  : 6",
        "Warps   : 7",
        "Sector : 8",
        "Sector  : 9",
        "Sector : 10",
        "Warps   : 11",
        "Sector  : 12",
        "Warps   : 13",
    }));
    EXPECT_EQ(output, "   3 Bad scanning (1)\n   7 Bad scanning (1)\n");
    // A Sector line with its colon in column 9 opens its own display after the message.
    EXPECT_EQ(Describe(), "6: scanned 1, port 9 '', planet '', warps 7\n"
                          "12: scanned 1, port 9 '', planet '', warps 13\n");
}

TEST_F(ParserTest, ADisplayNeverClosedIsDropped) {
    EXPECT_EQ(Parse(Lines({"Sector  : 5", "Ports   : Open, 3", "Planets : Loose"})), "");
    EXPECT_EQ(Describe(), "");
    EXPECT_FALSE(import.newlyScanned);
}

TEST_F(ParserTest, SectorsAboveTheUniverseAreReportedAndKeptOut) {
    std::string output = Parse(Lines({
        "Sector  : 1234",
        "Ports   : Far Dock, 3",
        "Warps   : 5 - 6",
        "Sector  : 99999999",
        "Warps   : 5",
        "Sector  : 1000",
        "Warps   : 1",
    }));
    // The message gives the line number of the Sector line and the sector as it was read, which
    // stops at 32767 for larger values. 1000 is the highest sector and is accepted.
    EXPECT_EQ(output, "   1 Sector out of range = 1234\n   4 Sector out of range = 32767\n");
    EXPECT_EQ(Describe(), "1000: scanned 1, port 9 '', planet '', warps 1\n");
}

TEST_F(ParserTest, ADisplayWithoutNumberGoesToEntryZero) {
    // The first display has no Ports line, so its empty name equals the stored empty one and
    // nothing is reported. The second shows Ghost, which differs, yet the recorded port 0 stays.
    std::string output = Parse(Lines({
        "Sector  : ???",
        "Warps   : 3",
        "Sector  :",
        "Ports   : Ghost, 2",
        "Warps   : 4",
    }));
    // Entry 0 is never reset, so its port class 0 counts as a known port with no name.
    EXPECT_EQ(output, "Old = (0), New = Ghost\n");
    EXPECT_TRUE(import.newlyScanned);
    EXPECT_EQ(Describe(), "0: scanned 1, port 0 '', planet '', warps 3 4\n");
}

TEST_F(ParserTest, ADisplayWithoutPortsLineNamesNoPort) {
    Parse(Lines({"Sector  : 5", "Ports   : Old Dock, 2", "Warps   : 6"}));
    // Without a Ports line the display shows NoPort and an empty name, which differs from the
    // recorded name. The next call checks that nothing of this stays behind in the import for a
    // sector not seen before.
    EXPECT_EQ(Parse(Lines({"Sector  : 5", "Warps   : 6"})), "Old = Old Dock(5), New = \n");
    EXPECT_EQ(Parse(Lines({"Sector  : 8", "Ports   : New Dock, 4", "Warps   : 9"})), "");
    EXPECT_EQ(Universe[8].portName, "New Dock");
}

TEST_F(ParserTest, EveryFileCountsItsLinesFromOneAndStartsOutsideADisplay) {
    EXPECT_EQ(Parse(Lines({"chatter", "Sector  : 5", "Status  : open"})),
              "   3 No match on scan = Status\n");
    // The display left open above does not reach into the next file.
    EXPECT_EQ(Parse(Lines({"Warps   : 6", "Sector  : 7", "Status  : open", "Warps   : 8"})),
              "   3 No match on scan = Status\n");
    EXPECT_EQ(Describe(), "7: scanned 1, port 9 '', planet '', warps 8\n");
}

TEST_F(ParserTest, LineNumbersAreRightAlignedInFourAndWiderWhenNeeded) {
    std::vector<std::string> lines(9998, " quiet"); // empty labels: passed over
    lines.insert(lines.begin(), "Sector  : 5");
    lines.push_back("Status  : x"); // line 10000
    lines[122] = "Status  : y";     // line 123
    EXPECT_EQ(Parse(Lines(lines)),
              " 123 No match on scan = Status\n10000 No match on scan = Status\n");
}

TEST_F(ParserTest, LineEndsCarriageReturnLineFeedOrBoth) {
    const std::vector<std::string> journal = {
        "Sector  : 17", "Ports   : Alpha Base, 3", "", "Planets : Greenworld",
        "Status  : ok", "Warps   : 4 - 9",         "", "Sector  : 4",
        "Warps   : 17"};
    const std::string expected =
        "4: scanned 1, port 9 '', planet '', warps 17\n"
        "17: scanned 1, port 3 'Alpha Base', planet 'Greenworld', warps 4 9\n";
    const std::string output = "   5 No match on scan = Status\n";
    const struct {
        const char* end;
        const char* name;
    } ends[] = {{"\r", "CR"}, {"\n", "LF"}, {"\r\n", "CR LF"}};
    for (const auto& e : ends) {
        SCOPED_TRACE(e.name);
        Restart();
        EXPECT_EQ(Parse(Lines(journal, e.end)), output);
        EXPECT_EQ(Describe(), expected);
    }
    Restart();
    std::string mixed = "Sector  : 17\r\nPorts   : Alpha Base, 3\n\rPlanets : Greenworld\n"
                        "Status  : ok\rWarps   : 4 - 9\r\n\nSector  : 4\rWarps   : 17";
    EXPECT_EQ(Parse(mixed), output); // the last line needs no line end
    EXPECT_EQ(Describe(), expected);
}

TEST_F(ParserTest, CtrlZEndsTheJournal) {
    // Also in the middle of an escape sequence or a string.
    for (const char* before : {"", "\x1b", "\x1b[?;", "\x1b(", "\x1b]0;title", "\x1bP\x1b"}) {
        SCOPED_TRACE(testing::PrintToString(before));
        Restart();
        EXPECT_EQ(Parse("Sector  : 5\rWarps   : 6 - 7" + std::string(before) +
                        "\x1a - 8\rSector  : 9\rWarps   : 10\r"),
                  "");
        EXPECT_EQ(Describe(), "5: scanned 1, port 9 '', planet '', warps 6 7\n");
    }
}

TEST_F(ParserTest, ColourCodesAreRemovedBeforeLinesAreRead) {
    const std::vector<std::string> plain = {"Sector  : 17", "Ports   : Alpha Base, 3",
                                            "Planets : Greenworld", "Status  : ok",
                                            "Warps   : 4 - 9"};
    const std::string expected =
        "17: scanned 1, port 3 'Alpha Base', planet 'Greenworld', warps 4 9\n";
    EXPECT_EQ(Parse(Lines(plain)), "   4 No match on scan = Status\n");
    ASSERT_EQ(Describe(), expected);
    Restart();
    // Besides colours there are sequences to hide the cursor, clear to the line's end, set the
    // cursor's shape and move it home. They vanish without leaving a space, so the colon of the
    // Sector line stays in column 9.
    std::string coloured = Lines({
        "\x1b[1;36mSector\x1b[0m  \x1b[33m:\x1b[0m \x1b[1;32m17\x1b[0m",
        "\x1b[?25l\x1b[35mPorts\x1b[0m   : \x1b[1mAlpha\x1b[0m Base\x1b[K, \x1b[32m3",
        "Planets : \x1b[1;4;32mGreenworld\x1b[0m\x1b[2 q",
        "\x1b[31mStatus\x1b[0m  : ok",
        "\x1b[HWarps   : 4 - \x1b[1m9\x1b[0m",
    });
    EXPECT_EQ(Parse(coloured), "   4 No match on scan = Status\n");
    EXPECT_EQ(Describe(), expected);
}

// An escape that completes no sequence no longer stays: it shows as "?", and what came
// after it stays as it was.
TEST_F(ParserTest, EscapesThatCompleteNoSequenceLeaveAStandIn) {
    std::string output = Parse(Lines({
        "Sector  : 5",
        "\x1b[2 3mStat : x",    // a parameter after an intermediate byte
        "\x1b\x80Stat : x",     // no final byte after the escape
        "\x1b\x1b[1mMines : 3", // the second escape begins a sequence of its own
        "\x1b(\x01"
        "Fighters: 1",          // the control byte cuts the sequence short
        "Planets : Ice\x1b[12", // the line ends inside the sequence
        "Warps   : 6\x1b",
    }));
    // Byte 128 is a control character now, shown as "?" like the others.
    EXPECT_EQ(output, "   2 No match on scan = ?[2\n"
                      "   3 No match on scan = ??Stat\n"
                      "   4 No match on scan = ?Mines\n"
                      "   5 No match on scan = ?(?Fight\n");
    EXPECT_EQ(Universe[5].planetName, "Ice?[12");
    EXPECT_EQ(Targets(Universe[5].warps), (std::vector<SectorNumber>{6}));
}

TEST_F(ParserTest, OtherEscapeSequencesAndStringsAreRemoved) {
    struct Case {
        const char* name;
        std::string line; // line 2 of a display of sector 5
        std::string planet;
    };
    // A string runs to BEL or to ESC with a backslash, and another escape inside does not end it.
    // Without an end mark it stops at the line's end, so the Warps line below is still read.
    // Outside a string BEL is a plain control byte and shows as a question mark.
    const Case cases[] = {
        {"title ended by BEL", "\x1b]0;Trade log\x07Planets : Dune", "Dune"},
        {"title ended by ST", "\x1b]2;Trade log\x1b\\Planets : Dune", "Dune"},
        {"escape inside a string",
         "\x1b]0;a\x1b"
         "b\x1b]c\x07Planets : Dune",
         "Dune"},
        {"device control string", "\x1bP1$r0m\x1b\\Planets : Dune", "Dune"},
        {"SOS, PM and APC strings", "\x1bXa\x1b\\\x1b^b\x07\x1b_c\x1b\\Planets : Dune", "Dune"},
        {"string up to the line's end", "Planets : Du\x1b]0;no terminator, Ice", "Du"},
        {"character sets", "\x1b(0Planets : Du\x1b)Bne\x1b(B", "Dune"},
        {"reset",
         "\x1b"
         "cPlanets : Dune",
         "Dune"},
        {"cursor save and restore",
         "\x1b"
         "7Planets : Du\x1b"
         "8ne",
         "Dune"},
        {"intermediate bytes", "\x1b#8Planets :\x1b %G Dune", "Dune"},
        {"colours still", "\x1b[1;32mPlanets\x1b[0m : Dune", "Dune"},
        {"bell", "Planets : Du\x07ne", "Du?ne"},
        {"raw control bytes", "Planets : \x01\x02\x7f\x1f\x08!", std::string(5, '?') + "!"},
        {"tab kept", "Planets : Tab\there", "Tab\there"},
        // Bytes 128 to 159 are control characters now; those above stay.
        {"above 159 kept", "Planets : \x9b\xe9t\xe9", "?\xe9t\xe9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        EXPECT_EQ(Parse(Lines({"Sector  : 5", c.line, "Warps   : 6"})), "");
        EXPECT_EQ(Universe[5].planetName, c.planet);
        EXPECT_EQ(Targets(Universe[5].warps), (std::vector<SectorNumber>{6}));
    }
}

TEST_F(ParserTest, OnlyTheFirst255CharactersOfACleanedLineAreUsed) {
    // The label, its colon and the 6 take 11 characters, so 244 spaces fill the line to 255 and
    // the 7 falls outside. In sector 8 the label takes 10 and the spaces 244, so the 9 is at 255;
    // the four bytes of the colour code do not count, because the cut comes after the cleaning.
    std::string pad(255 - 11, ' ');
    std::string output = Parse(Lines({
        "Sector  : 5", "Planets : " + std::string(100000, 'p'),
        "Warps   : 6" + pad + "7", // the 7 at position 256
        "Sector  : 8",
        "Warps   : " + std::string(244, ' ') + "\x1b[0m9",       // 9 at position 255 once cleaned
        "Sector  : 10", "Warps   : " + std::string(100000, '1'), // one huge number
    }));
    EXPECT_EQ(output, "");
    EXPECT_EQ(Universe[5].planetName, std::string(16, 'p'));
    EXPECT_EQ(Targets(Universe[5].warps), (std::vector<SectorNumber>{6}));
    EXPECT_EQ(Targets(Universe[8].warps), (std::vector<SectorNumber>{9}));
    // The digits left after the cut make a number far above the range, which is dropped. The
    // sector is merged without warps, and an empty list is a null pointer.
    EXPECT_TRUE(IsScanned(Universe[10]));
    EXPECT_EQ(Universe[10].warps, nullptr);
}

TEST_F(ParserTest, LineEndsAndSequencesAcrossTheReadBlocks) {
    // The reader takes the file in blocks of 64 KiB; move a display over that edge byte by
    // byte so that every line end and control sequence is split somewhere.
    const std::string display =
        "Sector  : 5\r\n\x1b]0;a title\x1b\\\x1b[1;32mStatus\x1b[0m  : x\x07\r\n"
        "\x1b(0Warps   : 6\x1b(B\r\n";
    for (std::size_t shift = 0; shift <= display.size(); ++shift) {
        SCOPED_TRACE(shift);
        Restart();
        // With its line feed the filler is 65536 minus the display's size plus shift bytes long.
        // At shift 0 the display ends at the block's edge, at the largest shift it starts there,
        // and the shifts between split it at each inner position.
        std::string filler(64 * 1024 - display.size() + shift - 1, '.');
        EXPECT_EQ(Parse(filler + "\n" + display), "   3 No match on scan = Status\n");
        EXPECT_EQ(Describe(), "5: scanned 1, port 9 '', planet '', warps 6\n");
    }
}

TEST_F(ParserTest, ALastShortBlockEndsWhereItsBytesEnd) {
    // The first block is full of line ends and digits; the last one is short and its last
    // line has no line end, so nothing of the first may be read after it.
    for (std::size_t tail :
         {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{100}}) {
        SCOPED_TRACE(tail);
        Restart();
        // Digits with a carriage return at each third place. If bytes of this block were read on
        // after the short one, a 1 behind the last 7 would make it 71 and the target would be
        // wrong.
        std::string full(64 * 1024, '1');
        for (std::size_t at = 2; at < full.size(); at += 3) {
            full[at] = '\r';
        }
        full.back() = '\r';
        std::string last = "Sector  : 5\r" + std::string(tail, ' ') + "\rWarps   : 6 7";
        EXPECT_EQ(Parse(full + last), "");
        EXPECT_EQ(Targets(Universe[5].warps), (std::vector<SectorNumber>{6, 7}));
    }
}

TEST_F(ParserTest, LineEndsAndSequencesAreFoundAmongOtherControlBytes) {
    // Runs of ordinary bytes are passed over many at a time; tabs, other control bytes and
    // bytes above 7F stand in the same runs as the line ends and escapes that count.
    const std::string noise = "\t\x01\x1f\x7f\x80\xff ab-";
    // The filler repeats ten bytes without a digit among them, so it adds no warp. Forty lengths
    // shift the line end, the escape and Ctrl-Z byte by byte through the places of a run.
    for (std::size_t length = 0; length < 40; ++length) {
        std::string filler;
        for (std::size_t index = 0; index < length; ++index) {
            filler.push_back(noise[index % noise.size()]);
        }
        // Control bytes other than the tab show as "?" now, bytes 128 to 159 among them.
        std::string planet = "x" + filler;
        for (char& byte : planet) {
            // Plain char may be signed, which would make a byte such as FF negative and so less
            // than 32.
            auto code = static_cast<unsigned char>(byte);
            if ((code < 32 && code != '\t') || code == 127 || (code >= 128 && code <= 159)) {
                byte = '?';
            }
        }
        // Spaces at the end go before the name is cut, as in the parser; a tab there stays. The x
        // in front ends the loop before the string is empty.
        while (planet.back() == ' ') {
            planet.pop_back();
        }
        for (const char* end : {"\r", "\n", "\r\n"}) {
            SCOPED_TRACE(testing::PrintToString(filler + end));
            Restart();
            EXPECT_EQ(Parse("Sector  : 5" + std::string(end) + "Planets : x" + filler + end +
                            "Warps   : " + filler + "\x1b[1m9\x1b[0m" + end + "Warps   : 8" + end),
                      "");
            EXPECT_EQ(Universe[5].planetName, CutName(planet));
            EXPECT_EQ(Targets(Universe[5].warps), (std::vector<SectorNumber>{9}));
        }
        Restart();
        EXPECT_EQ(Parse("Sector  : 5\rWarps   : 6" + filler + "\x1a 7\r"), "");
        EXPECT_EQ(Targets(Universe[5].warps), (std::vector<SectorNumber>{6}));
    }
}

// A NUL byte is a control character like the others now, shown as "?".
TEST_F(ParserTest, NulBytesShowAsStandIns) {
    using namespace std::string_literals;
    std::string output =
        Parse("Sector  : 5\rPlanets : Ro\0ck\rSta\0tus : x\r\0\rWarps   : 6\0 7\r"s);
    EXPECT_EQ(output, "   3 No match on scan = Sta?tus\n   4 No match on scan = ?\n");
    EXPECT_EQ(Universe[5].planetName, "Ro?ck");
    EXPECT_EQ(Targets(Universe[5].warps), (std::vector<SectorNumber>{6, 7}));
}

TEST_F(ParserTest, BinaryGarbageIsPassedOver) {
    std::string garbage;
    unsigned state = 12345;
    for (int i = 0; i < 1 << 20; ++i) {
        // A fixed seed and unsigned arithmetic, which wraps, make the bytes repeatable. Ctrl-Z is
        // replaced because it would end the journal before the display at the end.
        state = state * 1103515245u + 12345u;
        char byte = static_cast<char>(state >> 16);
        garbage.push_back(byte == '\x1a' ? '\0' : byte);
    }
    Parse(garbage + "\rSector  : 5\rWarps   : 6\r");
    EXPECT_TRUE(IsScanned(Universe[5]));
    EXPECT_EQ(Targets(Universe[5].warps), (std::vector<SectorNumber>{6}));
}

// A journal that tries to retitle, reset and switch the character set of the terminal, and
// hides raw control bytes in its names.
const std::string HostileJournal = Lines(
    {
        "\x1b]0;Trader's log\x07\x1b[2J\x1bPq#0;1;2\x1b\\",
        "Sector  : 2 \x1b(0qqq\x1b(B",
        "Ports   : De\x01p\x1b"
        "cot\x7f, 3",
        "Planets : Gr\x07"
        "een\x08world\x1b]2;x",
        "Warps   : 1 - 3",
        "Sector  : 2",
        "Ports   : Other\x1b]2;x\x1b\\Name\x05, 3",
        "Planets : \x1bPdata\x1b\\Moon\x1b"
        "c",
        "Warps   : 1",
        "Sector  : 1\x1b[?1049h",
        "Warps   : 2",
    },
    "\r\n");

// Bytes of text that could drive a terminal or a printer: control characters but the line
// feed and the tab, and a carriage return that does not start a level line of the layout.
std::string Driving(const std::string& text) {
    std::string found;
    for (std::size_t at = 0; at < text.size(); ++at) {
        auto byte = static_cast<unsigned char>(text[at]);
        bool control = byte < 32 || byte == 127;
        // A carriage return as the last byte is also compared: position at + 1 then equals the
        // size, which compare accepts, and the empty rest does not match Level.
        if (!control || byte == '\n' || byte == '\t' ||
            (byte == '\r' && text.compare(at + 1, 5, "Level") == 0)) {
            continue;
        }
        found += std::to_string(byte) + "@" + std::to_string(at) + " ";
    }
    return found;
}

TEST_F(ParserTest, AHostileJournalLeavesNoControlCharacterInNames) {
    std::string output = Parse(HostileJournal);
    // In De?pot? the bytes 01 and 7F became question marks, while the escape followed by c was
    // removed as a reset. The second display shows another name for sector 2, so the message has
    // both cleaned names and the record keeps the first.
    EXPECT_EQ(output, "Old = De?pot?(2), New = OtherName?\n");
    EXPECT_EQ(Universe[2].portName, "De?pot?");
    EXPECT_EQ(Universe[2].planetName, "Moon");
    for (const SectorRecord& sector : Universe) {
        EXPECT_EQ(Driving(sector.portName + sector.planetName), "");
    }
    Restart();
    // The later display replaced this planet by Moon, so its name is tested with a journal of its
    // own.
    Parse(Lines({"Sector  : 2",
                 "Planets : Gr\x07"
                 "een\x08world\x1b]2;x",
                 "Warps   : 1"}));
    EXPECT_EQ(Universe[2].planetName, "Gr?een?world");
}

TEST(ParserRunTest, AHostileJournalCannotDriveTheConsole) {
    std::string dir = test::MakeTempDir();
    test::WriteFile(dir + "/hostile.Zbx", HostileJournal);
    // Sector, DS 2; Planet list; Port, DSwP; File, Quit without saving.
    test::RunResult run = test::RunProgram({"", "hostile"},
                                           "312\n521"
                                           "10n",
                                           dir);
    EXPECT_EQ(run.status, 0);
    // The whole output of the run is checked. The finds after it make sure that names from the
    // journal were printed, so an empty result is not due to output that lacks them.
    EXPECT_EQ(Driving(run.output), "") << run.output;
    EXPECT_NE(run.output.find("Old = De?pot?(2), New = OtherName?\n"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("Ports: De?pot?, class 3\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Moon"), std::string::npos) << run.output;
}

TEST(ParserReaders, ReadNumberTakesTheNextRunOfDigits) {
    struct Case {
        std::string line;
        std::size_t from;
        int number;
        std::size_t after;
    };
    const Case cases[] = {
        {"Sector  : 17", 9, 17, 12},
        {"Warps : 4 - (9)", 7, 4, 9},
        {"Warps : 4 - (9)", 9, 9, 14},
        {"a-12b", 0, 12, 4},
        {"no digits", 0, 0, 0},
        {"12", 2, 0, 0},
        {"12", 5, 0, 0},
        {"", 0, 0, 0},
        {"x 40000 y", 0, 32767, 7},
        {"x 0032 y", 1, 32, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line + " from " + std::to_string(c.from));
        std::size_t p = c.from;
        EXPECT_EQ(ReadNumber(c.line, p), c.number);
        EXPECT_EQ(p, c.after);
        p = c.from;
        EXPECT_EQ(reference::ReadNumber(c.line, p), c.number);
        EXPECT_EQ(p, c.after);
    }
}

// The parser reads names inside its Ports and Planets lines; the rules' own readers are the
// reference's, which the differential fuzz target holds the parser against.
TEST(ParserReaders, ReadNameAndReadRest) {
    struct Case {
        std::string line;
        std::size_t from;
        std::string name;
        std::size_t nameAfter;
        std::string rest;
        std::size_t restAfter;
    };
    // Both stop behind the last character they return: in the last case the name ends at 11
    // although the comma is at 13. ReadRest leaves spaces at the end unread, as 15 in a line of 17
    // characters shows. With nothing but spaces they go to the line's end, and a start beyond it
    // stays.
    const Case cases[] = {
        {"Ports   : Alpha Base, 3", 9, "Alpha Base", 20, "Alpha Base, 3", 23},
        {"Ports   :    ", 9, "", 13, "", 13},
        {"Ports   :", 9, "", 9, "", 9},
        {"Ports   :", 12, "", 12, "", 12},
        {"Ports   : ,x, y  ", 9, ",x", 12, ",x, y", 15},
        {"Ports   : A  ,", 9, "A", 11, "A  ,", 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::size_t p = c.from;
        EXPECT_EQ(reference::ReadName(c.line, p), c.name);
        EXPECT_EQ(p, c.nameAfter);
        p = c.from;
        EXPECT_EQ(reference::ReadRest(c.line, p), c.rest);
        EXPECT_EQ(p, c.restAfter);
    }
}

} // namespace zorbix
} // namespace zorbix
