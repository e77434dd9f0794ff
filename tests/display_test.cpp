/*
 * Checks the sector map from the list of things to draw down to the graphics calls, pixels,
 * printer bytes and PNG pictures that come of it. Most tests take one path: records of the shared
 * Universe are filled by hand, keys are queued, graphics are opened, the recorded calls are
 * cleared, and a drawing function runs whose calls or pixels are compared. Keys are queued first
 * because DrawMap reads them until Enter, and the clear follows the opening so that the opening's
 * own calls are not counted. Other tests start the program as a process in a temporary folder and
 * judge its output, exit status and files. The call record, open screen, text mode and dump key
 * test outlive a test, so the fixture sets or puts them back around each one.
 */
#include "test_support.h"

#include "console/run_end.h"

#include "graphics/graphics.h"
#include "graphics/graphics_testing.h"
#include "journal/loader.h"
#include "map/display.h"
#include "map/layout.h"
#include "map/screen_dump.h"
#include "map/screen_dump_testing.h"
#include "system/wait.h"
#include "terminal/console_input.h"
#include "terminal/terminal_screen.h"
#include "terminal/terminal_testing.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <set>
#include <span>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace zorbix {
namespace {

using Calls = std::vector<std::string>;

// The prompt in the form the recorder writes a call, so it compares directly with an element of
// Calls.
const std::string Prompt = "OutText(\"<P> Print to Epson, <Enter> to quit.\")";

// Lets a dump run through all its bands, for the one test that looks at the full printout.
bool NoKeyDuringDump() {
    return false;
}

// Stops a dump between its opening and closing bytes, so tests that only care that a print
// happened get a file of 8 bytes.
bool KeyBeforeFirstBand() {
    return true;
}

// A hand-made universe, a test screen, the graphics calls recorded and the printer in a
// temporary folder.
class DisplayTest : public test::ConsoleTest {
  protected:
    test::EnvironmentGuard environment_;
    // The dump key test is set to stop early by default; a test that wants a whole dump must call
    // SetDumpKeyTest itself. Recording is switched on last, after the clear, so each test starts
    // with an empty list.
    void SetUp() override {
        test::ConsoleTest::SetUp();
        printerPath = test::MakeTempDir() + "/printer";
        environment_.Set("ZORBIX_PRINTER", printerPath.c_str());
        SetDumpKeyTest(KeyBeforeFirstBand);
        UseTestScreen(TestScreen{});
        ClearRecordedGraphicsCalls();
        RecordGraphicsCalls(true);
    }
    // Recording stops first so that the closing calls below are not kept for the next test.
    // GraphResult is called for its side effect: reading the error code resets it, so a failure
    // made on purpose does not leak onward.
    void TearDown() override {
        RecordGraphicsCalls(false);
        ClearRecordedGraphicsCalls();
        CloseGraphicsIfOpen();
        GraphResult();
        SetDumpKeyTest(nullptr);
        UseScreenSink(WindowSink);
        test::ConsoleTest::TearDown();
    }
    // Writes the layout's result straight into the record, so tests choose exact places without
    // running the layout. Level 0 means not placed. Warps are added to those already there, so a
    // second Place of the same sector needs a ResetUniverse in between.
    static void Place(SectorNumber number, int level, int x, int y,
                      std::initializer_list<SectorNumber> warps = {}) {
        SectorRecord& sector = Universe[static_cast<std::size_t>(number)];
        sector.mapLevel = static_cast<std::uint8_t>(level);
        sector.mapX = static_cast<std::int16_t>(x);
        sector.mapY = static_cast<std::int16_t>(y);
        for (SectorNumber target : warps) {
            AddWarp(sector, target);
        }
    }
    // Sets the name as well as the class, because a class without a name is coloured as if there
    // were no port. It also marks the sector as scanned, without which the class would not show.
    static void Port(SectorNumber number, int portClass, const char* name) {
        SectorRecord& sector = Universe[static_cast<std::size_t>(number)];
        sector.scanned = 1;
        sector.portClass = static_cast<PortClass>(portClass);
        sector.portName = name;
    }
    // The calls from the first one that starts with the text on.
    static Calls From(const std::string& start) {
        // The match is on the start of the call, so "Line(" finds a line with whatever
        // coordinates. Without a match the result is empty, and being a copy it stays valid when
        // more calls are recorded.
        const Calls& calls = RecordedGraphicsCalls();
        auto at = std::find_if(calls.begin(), calls.end(), [&start](const std::string& call) {
            return call.rfind(start, 0) == 0;
        });
        return Calls(at, calls.end());
    }
    std::string printerPath;
};

TEST_F(DisplayTest, DrawsFrameWarpsLabelsAndPromptAroundTheCentre) {
    // With sector 1 at the centre, map place (x, y) lands on pixel (319 + x, 235 + y). Sector 3 at
    // (-28, 8) is therefore drawn at (291, 243), with a label box from 11 left to 11 right and
    // from 4 above to 3 below.
    Place(1, 1, 0, 0, {2, 3});
    Port(1, 1, "Alpha");
    Place(2, 2, 0, 16, {1}); // unscanned, one warp
    Place(3, 2, -28, 8, {1, 4});
    Universe[3].scanned = 1;
    Universe[3].portClass = NoPort;
    Universe[3].planetName = "Home";
    Place(4, 3, 400, 0, {3});   // beyond the window's right edge
    Place(5, 0, 5, 5, {1});     // not reached by the layout
    // The window reaches 311 to each side and 227 up and down, and the limit itself is outside.
    // Sector 6 at 311 gets no label, while sector 8 at 310 does, at pixel 629.
    Place(6, 2, 311, 0);        // on the right border
    Place(7, 2, 0, -227);       // on the top border
    Place(9, 2, -311, 0);       // on the left border
    Place(10, 2, 0, 227);       // on the bottom border
    Place(8, 3, 310, 226, {6}); // just inside the corner
    Port(8, 7, "Gamma");
    Type("\r");
    // The opening sets the text justification and reads error codes; clearing after it leaves the
    // list to DrawMap alone.
    ASSERT_TRUE(OpenGraphics());
    ClearRecordedGraphicsCalls();
    DrawMap(1);
    // A GetMaxColor before a SetColor marks a colour fitted to the screen; the black of the boxes
    // and the grey of the underline are set without it. A planet's digit first sets its plain
    // colour, reads it back and adds 8, as in 5 to 13. The coordinates also show that a warp is
    // drawn when its source is inside the window, even if its target is not: sector 3's line runs
    // on to x 719.
    const Calls expected = {
        // frame
        "GetMaxColor()", "SetColor(12)", "GetMaxX()", "GetMaxY()", "Rectangle(0,0,639,479)",
        // warps of the sectors inside the window, lowest number first
        "GetMaxColor()", "SetColor(8)", "Line(319,235,319,251)", "Line(319,235,291,243)",
        "Line(319,251,319,235)", "Line(291,243,319,235)", "Line(291,243,719,235)",
        "Line(629,461,630,235)",
        // sector 8: port of every kind, one warp
        "SetFillStyle(1,0)", "SetColor(0)", "FillPoly(5,618,457,640,457,640,464,618,464,618,457)",
        "SetColor(7)", "Line(618,464,640,464)", "GetMaxColor()", "SetColor(2)", "MoveTo(621,461)",
        "OutText(\"0\")", "GetMaxColor()", "SetColor(3)", "MoveTo(629,461)", "OutText(\"0\")",
        "GetMaxColor()", "SetColor(4)", "MoveTo(637,461)", "OutText(\"8\")",
        // sector 3: scanned, no port, a planet
        "SetFillStyle(1,0)", "SetColor(0)", "FillPoly(5,280,239,302,239,302,246,280,246,280,239)",
        "GetMaxColor()", "SetColor(5)", "GetColor()", "GetMaxColor()", "SetColor(13)",
        "MoveTo(283,243)", "OutText(\"0\")", "GetMaxColor()", "SetColor(5)", "GetColor()",
        "GetMaxColor()", "SetColor(13)", "MoveTo(291,243)", "OutText(\"0\")", "GetMaxColor()",
        "SetColor(5)", "GetColor()", "GetMaxColor()", "SetColor(13)", "MoveTo(299,243)",
        "OutText(\"3\")",
        // sector 2: unscanned, one warp
        "SetFillStyle(1,0)", "SetColor(0)", "FillPoly(5,308,247,330,247,330,254,308,254,308,247)",
        "SetColor(7)", "Line(308,254,330,254)", "GetMaxColor()", "SetColor(7)", "MoveTo(311,251)",
        "OutText(\"0\")", "GetMaxColor()", "SetColor(7)", "MoveTo(319,251)", "OutText(\"0\")",
        "GetMaxColor()", "SetColor(7)", "MoveTo(327,251)", "OutText(\"2\")",
        // sector 1: a port of class 1, two warps
        "SetFillStyle(1,0)", "SetColor(0)", "FillPoly(5,308,231,330,231,330,238,308,238,308,231)",
        "GetMaxColor()", "SetColor(2)", "MoveTo(311,235)", "OutText(\"0\")", "GetMaxColor()",
        "SetColor(5)", "MoveTo(319,235)", "OutText(\"0\")", "GetMaxColor()", "SetColor(5)",
        "MoveTo(327,235)", "OutText(\"1\")",
        // the prompt, then Enter
        "MoveTo(319,471)", "GetMaxColor()", "SetColor(15)", Prompt};
    EXPECT_EQ(RecordedGraphicsCalls(), expected);
    // The sectors shown are chained from the highest number down, 8, 3, 2, 1, and 0 ends the
    // chain. Sectors on the border, beyond it or without a place are not in it. Lower numbers are
    // drawn later and so lie on top where labels overlap.
    EXPECT_EQ(Universe[8].nextShown, 3);
    EXPECT_EQ(Universe[3].nextShown, 2);
    EXPECT_EQ(Universe[2].nextShown, 1);
    EXPECT_EQ(Universe[1].nextShown, 0);
}

TEST_F(DisplayTest, WindowFollowsTheCentreSector) {
    // With sector 2 in the middle its x of 300 is taken off every place: sector 1 comes to 319 -
    // 300 = 19 and sector 3 to 319 + 300 = 619.
    Place(1, 1, 0, 0, {2});
    Place(2, 2, 300, 0, {1, 3}); // off to the right of sector 1
    Place(3, 3, 600, 0);
    Type("\r");
    ASSERT_TRUE(OpenGraphics());
    ClearRecordedGraphicsCalls();
    DrawMap(2);
    // Sector 2 is in the middle; sector 1 lies 300 to the left, sector 3 300 to the right.
    Calls lines;
    // Only lines and boxes carry coordinates that the centre moves here, so colours and texts are
    // left out of the comparison. The last line kept is the underline of sector 1, which has a
    // single warp.
    for (const std::string& call : RecordedGraphicsCalls()) {
        if (call.rfind("Line(", 0) == 0 || call.rfind("FillPoly(", 0) == 0) {
            lines.push_back(call);
        }
    }
    EXPECT_EQ(lines, (Calls{"Line(19,235,319,235)", "Line(319,235,19,235)", "Line(319,235,619,235)",
                            "FillPoly(5,608,231,630,231,630,238,608,238,608,231)",
                            "FillPoly(5,308,231,330,231,330,238,308,238,308,231)",
                            "FillPoly(5,8,231,30,231,30,238,8,238,8,231)", "Line(8,238,30,238)"}));
}

TEST_F(DisplayTest, CentreOutsideTheTableCentresOnTheOrigin) {
    Place(1, 1, 0, 0);
    Place(2, 2, 0, 16, {1});
    // One number below the table and one just past its last sector, 1000. Neither may be used as
    // an index into Universe.
    for (SectorNumber centre : {SectorNumber{-3}, SectorNumber{1001}}) {
        Type("\r");
        ASSERT_TRUE(OpenGraphics());
        ClearRecordedGraphicsCalls();
        DrawMap(centre);
        // Closing first is fine because the checks read the recorded calls, not the screen.
        CloseGraphics();
        const Calls lines = From("Line(");
        ASSERT_FALSE(lines.empty());
        // Sector 2 at (0, 16) joined to sector 1 at (0, 0) shows that the origin, and no sector's
        // place, was put at pixel (319, 235).
        EXPECT_EQ(lines.front(), "Line(319,251,319,235)");
        EXPECT_FALSE(From("FillPoly(5,308,231,330,231,330,238,308,238,308,231)").empty());
    }
}

TEST_F(DisplayTest, LabelColoursTellThePortAndPlanet) {
    struct Case {
        const char* name;
        bool scanned;
        int portClass;
        const char* portName;
        const char* planet;
        // One colour for each of the label's three characters, from left to right.
        std::array<int, 3> colours;
    };
    // On a scanned port the three characters can turn 2, 3 and 4, each according to the class, and
    // stay 5 otherwise: class 4 gives 5, 3, 4. A planet adds 8 to each, so class 6 goes from 2, 3,
    // 5 to 10, 11, 13. An unscanned sector has 7 throughout, or 15 with a planet.
    const Case cases[] = {
        {"unscanned", false, 0, "", "", {7, 7, 7}},
        {"unscanned, planet", false, 0, "", "Rock", {15, 15, 15}},
        {"scanned, no port", true, NoPort, "", "", {5, 5, 5}},
        {"scanned, no port, planet", true, NoPort, "", "Rock", {13, 13, 13}},
        {"class recorded without a name", true, 7, "", "", {5, 5, 5}},
        {"class 0", true, 0, "Base", "", {5, 5, 5}},
        {"class 1", true, 1, "Port", "", {2, 5, 5}},
        {"class 2", true, 2, "Port", "", {5, 3, 5}},
        {"class 3", true, 3, "Port", "", {5, 5, 4}},
        {"class 4", true, 4, "Port", "", {5, 3, 4}},
        {"class 5", true, 5, "Port", "", {2, 5, 4}},
        {"class 6", true, 6, "Port", "", {2, 3, 5}},
        {"class 7", true, 7, "Port", "", {2, 3, 4}},
        {"class 8", true, 8, "Port", "", {5, 5, 5}},
        {"class 6, planet", true, 6, "Port", "Rock", {10, 11, 13}},
        {"class 3, planet", true, 3, "Port", "Rock", {13, 13, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh record, since Place would add to the warps and leave the other
        // fields of the case before.
        test::ResetUniverse();
        Place(1, 1, 0, 0);
        SectorRecord& sector = Universe[1];
        sector.scanned = c.scanned ? 1 : 0;
        sector.portClass = static_cast<PortClass>(c.portClass);
        sector.portName = c.portName;
        sector.planetName = c.planet;
        Type("\r");
        ASSERT_TRUE(OpenGraphics());
        ClearRecordedGraphicsCalls();
        DrawMap(1);
        CloseGraphics();
        std::vector<int> colours; // the colour in force at each character
        // The value -1 is no colour, so a character written before any SetColor would show up as a
        // mismatch.
        int current = -1;
        // Starting at the first label box skips the colours of the frame and the warps.
        for (const std::string& call : From("FillPoly(")) {
            // With a planet two SetColor calls come before each character. Only the later one
            // counts, which is why the colour is kept here and stored when the text is written.
            if (call.rfind("SetColor(", 0) == 0) {
                current = std::stoi(call.substr(9));
            } else if (call.rfind("OutText(\"0\")", 0) == 0 || call == "OutText(\"1\")") {
                colours.push_back(current);
            }
        }
        EXPECT_EQ(colours, std::vector<int>(c.colours.begin(), c.colours.end()));
    }
}

TEST_F(DisplayTest, LabelIsTheNumberCutAndPaddedToThreeDigits) {
    struct Case {
        SectorNumber sector;
        const char* digits;
    };
    // Short numbers are filled with zeros on the left, and 1000 keeps its first three digits, so
    // it reads the same as sector 100.
    for (const Case& c : {Case{7, "007"}, Case{42, "042"}, Case{999, "999"}, Case{1000, "100"}}) {
        test::ResetUniverse();
        // The sector under test is given a number above 1, so its label is drawn before that of
        // sector 1 and the loop below can stop there.
        Place(1, 1, 0, 0, {c.sector});
        Place(c.sector, 2, 0, 16);
        Type("\r");
        ASSERT_TRUE(OpenGraphics());
        ClearRecordedGraphicsCalls();
        DrawMap(1);
        CloseGraphics();
        std::string texts;
        for (const std::string& call : From("FillPoly(5,308,247")) {
            if (call.rfind("FillPoly(5,308,231", 0) == 0) {
                break; // sector 1's label follows
            }
            if (call.rfind("OutText(\"", 0) == 0) {
                // The 9 characters of OutText(" are skipped, and the length drops those and the
                // closing quote and bracket, 11 in all, which leaves the one character written.
                texts += call.substr(9, call.size() - 11);
            }
        }
        EXPECT_EQ(texts, c.digits) << c.sector;
    }
}

TEST_F(DisplayTest, UnderlinesOnlyASectorWithASingleWarp) {
    // The count is of warps leaving the sector. Sectors 3 and 4 show that neither no warp nor two
    // warps gives a line, though all four labels are otherwise alike.
    Place(1, 1, 0, 0, {2, 3, 4}); // three warps
    Place(2, 2, 0, 16, {1});      // one
    Place(3, 2, -28, 8);          // none
    Place(4, 2, 28, 8, {1, 2});   // two
    Type("\r");
    ASSERT_TRUE(OpenGraphics());
    ClearRecordedGraphicsCalls();
    DrawMap(1);
    Calls underlines;
    const Calls& calls = RecordedGraphicsCalls();
    // Comparing i + 1 with the size, and not i with the size less one, keeps the unsigned
    // arithmetic from wrapping round on an empty list.
    for (std::size_t i = 0; i + 1 < calls.size(); ++i) {
        // All these sectors are unscanned, so colour 7 is also set before their digits. Only the
        // pair of colour 7 and a line directly after it is an underline; warp lines follow colour
        // 8.
        if (calls[i] == "SetColor(7)" && calls[i + 1].rfind("Line(", 0) == 0) {
            underlines.push_back(calls[i + 1]);
        }
    }
    EXPECT_EQ(underlines, Calls{"Line(308,254,330,254)"});
}

TEST_F(DisplayTest, CentreAndPromptFollowTheScreenSize) {
    struct Case {
        int width, height, centreX, centreY, promptY;
    };
    // The window runs from 8 to the width less 9 and from 8 to the height less 17, and the centre
    // is its middle rounded down. For 640 x 200 that is (631 - 8) / 2 + 8 = 319 and (183 - 8) / 2
    // + 8 = 95. The prompt is 9 above the height, here 191.
    for (const Case& c : {Case{640, 200, 319, 95, 191}, Case{640, 350, 319, 170, 341},
                          Case{640, 480, 319, 235, 471}, Case{720, 348, 359, 169, 339}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        test::ResetUniverse();
        Place(1, 1, 0, 0);
        // The highest colour stays 15 and the driver VGA in every case, so only the size can make
        // a difference.
        UseTestScreen(TestScreen{c.width, c.height, 15, VgaDriver, 0});
        Type("\r");
        ASSERT_TRUE(OpenGraphics());
        ClearRecordedGraphicsCalls();
        DrawMap(1);
        CloseGraphics();
        // This refers to the recorder's own list, so the lines below must be read before it is
        // cleared for the next case.
        const Calls& calls = RecordedGraphicsCalls();
        auto has = [&calls](const std::string& call) {
            return std::find(calls.begin(), calls.end(), call) != calls.end();
        };
        EXPECT_TRUE(has("Rectangle(0,0," + std::to_string(c.width - 1) + "," +
                        std::to_string(c.height - 1) + ")"));
        // The label box of the sector at the centre, from 11 left to 11 right and from 4 above to
        // 3 below, given as five points because the last repeats the first.
        EXPECT_TRUE(has("FillPoly(5," + std::to_string(c.centreX - 11) + "," +
                        std::to_string(c.centreY - 4) + "," + std::to_string(c.centreX + 11) + "," +
                        std::to_string(c.centreY - 4) + "," + std::to_string(c.centreX + 11) + "," +
                        std::to_string(c.centreY + 3) + "," + std::to_string(c.centreX - 11) + "," +
                        std::to_string(c.centreY + 3) + "," + std::to_string(c.centreX - 11) + "," +
                        std::to_string(c.centreY - 4) + ")"));
        // Comparing to the end of the list also proves that nothing was drawn after the prompt:
        // Enter leads straight to closing.
        EXPECT_EQ(
            From("MoveTo(" + std::to_string(c.centreX) + "," + std::to_string(c.promptY)),
            (Calls{"MoveTo(" + std::to_string(c.centreX) + "," + std::to_string(c.promptY) + ")",
                   "GetMaxColor()", "SetColor(15)", Prompt, "CloseGraph()", "GraphResult()"}));
    }
}

TEST_F(DisplayTest, TwoColourScreenDrawsInColourOneButTheUnderline) {
    // A highest colour of 1 makes every colour but black become 1. The centre for this height is
    // (319, 95).
    UseTestScreen(TestScreen{640, 200, 1, 1, 4});
    Place(1, 1, 0, 0, {2, 3});
    Port(1, 7, "Gamma");
    Universe[1].planetName = "Home";
    // Sector 2 is the only one with a single warp, so exactly one underline is expected. It lies
    // at 95 + 16 + 3 = 114.
    Place(2, 2, 0, 16, {1});
    Place(3, 2, -28, 8, {1, 2});
    Universe[3].scanned = 1;
    Universe[3].portClass = NoPort;
    Type("\r");
    ASSERT_TRUE(OpenGraphics());
    ClearRecordedGraphicsCalls();
    DrawMap(1);
    const Calls& calls = RecordedGraphicsCalls();
    std::size_t sevens = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].rfind("SetColor(", 0) != 0) {
            continue;
        }
        // The underline's colour is set directly, without being fitted to the screen, so a 7 still
        // reaches the graphics layer here. The digits of unscanned sectors, also 7 on a screen of
        // 16 colours, have become 1.
        if (calls[i] == "SetColor(7)") {
            ++sevens;
            // Guards the read of the next element on the following line.
            ASSERT_LT(i + 1, calls.size());
            EXPECT_EQ(calls[i + 1], "Line(308,114,330,114)"); // sector 2's underline
        } else {
            EXPECT_TRUE(calls[i] == "SetColor(1)" || calls[i] == "SetColor(0)") << calls[i];
        }
    }
    // Without this count the loop would also pass if no underline were drawn.
    EXPECT_EQ(sevens, 1u);
    EXPECT_EQ(calls[1], "SetColor(1)"); // the frame
    EXPECT_EQ(calls[4], "Rectangle(0,0,639,199)");
}

TEST_F(DisplayTest, KeyLoopPrintsOnPAndLAndLeavesOnEnter) {
    Place(1, 1, 0, 0);
    // Upper and lower case both print. The x, q and space do nothing but bring the prompt back,
    // and Enter ends the loop.
    Type("xPq l\r");
    ASSERT_TRUE(OpenGraphics());
    ClearRecordedGraphicsCalls();
    DrawMap(1);
    const Calls prompt = {"MoveTo(319,471)", "GetMaxColor()", "SetColor(15)", Prompt};
    // The prompt is written again in black to wipe it off before the dump. No MoveTo comes first,
    // so it goes to the very place where the prompt was written.
    const Calls print = {"SetColor(0)", Prompt,      "GetMaxColor()", "SetColor(15)",
                         "GetMaxY()",   "GetMaxX()", "SetColor(0)"};
    // One prompt comes from the start, then one after each key but Enter: x, P with its print
    // before it, q, space, and l with its print before it.
    Calls expected;
    for (const Calls* part :
         {&prompt, &prompt, &print, &prompt, &prompt, &prompt, &print, &prompt}) {
        expected.insert(expected.end(), part->begin(), part->end());
    }
    EXPECT_EQ(From("MoveTo(319,471)"), expected);
    // Each print was a dump that a waiting key ended before its first band.
    const std::string dump = "\x1b"
                             "A\x08\r\n\x1b"
                             "A\x0c";
    // The second dump is added after the first, not written over it. Each is 8 bytes, the opening
    // 3 and the closing 5 with no band between.
    EXPECT_EQ(test::ReadFile(printerPath), dump + dump);
}

TEST_F(DisplayTest, PrintingDumpsTheWholeScreenWithoutThePrompt) {
    Place(1, 1, 0, 0);
    // Replaces the fixture's early stop, as the Enter already waiting must not cut the dump short.
    SetDumpKeyTest(NoKeyDuringDump);
    Type("p\r");
    ShowMap(1);
    std::string printed = test::ReadFile(printerPath);
    // A band is 5 bytes of header, one byte for each of the 640 columns and a line end of 2. With
    // 480 rows in bands of 8 there are 60 bands, so the file is 3 + 60 * 647 + 5 = 38828 bytes.
    const std::size_t bandSize = 5 + 640 + 2;
    ASSERT_EQ(printed.size(), 3 + 60 * bandSize + 5);
    // The prompt's row, 471, is band 58's bit 0x01; only the frame's two columns are lit there.
    std::size_t band58 = 3 + 58 * bandSize + 5;
    // Columns 0 and 639 belong to the frame and are left out. This row runs through the prompt's
    // characters, so a prompt left on the screen would set bits here.
    for (std::size_t column = 1; column < 639; ++column) {
        ASSERT_EQ(printed[band58 + column] & 0x01, 0) << column;
    }
    // The frame's left side fills all eight rows of the first column, which also proves that the
    // offset points at the start of the band's data.
    EXPECT_EQ(static_cast<unsigned char>(printed[band58]), 0xFF);
    // The frame's top row is lit along the whole first band.
    EXPECT_EQ(printed[3 + 5 + 300] & 0x80, 0x80);
}

TEST_F(DisplayTest, ShowMapOpensDrawsAndGoesBackToTextMode) {
    Place(1, 1, 0, 0);
    // Leaving the map keeps only the low byte, 3, and adds 256, so the 0x12 is gone from the mode
    // checked below.
    SetTextMode(0x1203); // 80 columns in colour, the higher byte a font setting
    Type("\r");
    ShowMap(1);
    EXPECT_EQ(RecordedGraphicsCalls().front(), "DetectGraph()");
    EXPECT_EQ(RecordedGraphicsCalls()[1], "InitGraph(9,2,\"\")");
    EXPECT_EQ(RecordedGraphicsCalls()[2], "GraphResult()");
    EXPECT_EQ(RecordedGraphicsCalls()[3], "SetTextJustify(1,1)");
    // An end at these two calls shows that nothing is drawn after the screen is closed.
    EXPECT_EQ(From("CloseGraph()"), (Calls{"CloseGraph()", "GraphResult()"}));
    EXPECT_EQ(GetTextMode(), 3 + 256);
    // Opening and closing without trouble must print nothing to the console.
    EXPECT_EQ(Output(), "");
}

TEST_F(DisplayTest, Ega64UsesItsSixteenColourMode) {
    struct Case {
        std::int16_t driver, detectedMode;
        const char* init;
    };
    // The detected mode is passed on as it is except for the EGA with 64K, driver 4, where mode 1
    // is replaced by 0. Driver 3 with the same mode 1 shows that the change depends on the driver.
    for (const Case& c :
         {Case{Ega64Driver, 1, "InitGraph(4,0,\"\")"}, Case{3, 1, "InitGraph(3,1,\"\")"},
          Case{VgaDriver, 2, "InitGraph(9,2,\"\")"}}) {
        UseTestScreen(TestScreen{640, 350, 15, c.driver, c.detectedMode});
        ClearRecordedGraphicsCalls();
        ASSERT_TRUE(OpenGraphics());
        CloseGraphics();
        // Element 0 is DetectGraph, so the opening call is the second.
        EXPECT_EQ(RecordedGraphicsCalls()[1], c.init);
    }
}

TEST_F(DisplayTest, GraphicsThatCannotOpenLeaveTheConsoleInTextMode) {
    // The last value makes the opening fail with that error code; the rest describes an ordinary
    // VGA screen.
    UseTestScreen(TestScreen{640, 480, 15, VgaDriver, VgaHighMode, GraphNotDetected});
    SetTextMode(3);
    Place(1, 1, 0, 0);
    // Fetched before the clear, because GraphErrorMsg is itself recorded and would otherwise spoil
    // the exact list below.
    const std::string reason = GraphErrorMsg(GraphNotDetected);
    ClearRecordedGraphicsCalls();
    Type("\r");
    ShowMap(1);
    EXPECT_EQ(Output(), "Graphics Open Error = " + reason + "\n");
    // The calls stop after the error text is fetched: no drawing, and no closing of a screen that
    // never opened.
    EXPECT_EQ(RecordedGraphicsCalls(), (Calls{"DetectGraph()", "InitGraph(9,2,\"\")",
                                              "GraphResult()", "GraphErrorMsg(-2)"}));
    EXPECT_EQ(GetTextMode(), 3);
    // The key loop must not have run, so the Enter typed above is still there for the menu, as
    // code 13.
    EXPECT_EQ(ReadKey(), 13); // the key was not taken
}

// Stands in for an input source that reports the end of the run. The status is 128 plus a signal
// number, the shell's convention for a process stopped by a signal.
bool EndsAsAfterAStop(RunEnd& end) {
    end = RunEnd{RunEndCause::Signal, 128 + 15};
    return true;
}

// The map's key loop gives an end it meets to its caller, which ends the run; at the end of
// input the graphics screen is closed first, so the run ends as a Quit in text mode, and any
// other end leaves the screen as it was.
TEST_F(DisplayTest, AnEndMetAtTheMapsKeysIsGivenToTheCaller) {
    struct Case {
        const char* name;
        bool signal; // a source says the run ends, else the input ends after a key
        RunEndCause cause;
        bool closed;
    };
    const Case cases[] = {
        {"end of input", false, RunEndCause::EndOfInput, true},
        {"a signal", true, RunEndCause::Signal, false},
    };
    Place(1, 1, 0, 0);
    // The order matters little, but both cases run on one fixture, so each must leave the graphics
    // closed and the input source removed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetTextMode(3);
        Type("x");
        // The source has no descriptor and never delivers a character; its only part is to say
        // that the run ends. Without a signal none is added and the input simply runs out after
        // the x, a key the loop ignores.
        const int source =
            c.signal ? AddInputSource({-1, nullptr, [](char&) { return false; }, EndsAsAfterAStop})
                     : -1;
        ClearRecordedGraphicsCalls();
        const std::optional<RunEnd> end = ShowMap(1);
        // Removed before the checks, so that a failing ASSERT cannot leave the source in place for
        // later tests. The number is -1 when none was added.
        RemoveInputSource(source);
        ASSERT_TRUE(end.has_value());
        EXPECT_EQ(end->cause, c.cause);
        const Calls closing = c.closed ? Calls{"CloseGraph()", "GraphResult()"} : Calls{};
        EXPECT_EQ(From("CloseGraph()"), closing);
        // Closing is what changes the text mode to 3 + 256, so a mode still at 3 confirms that the
        // screen was left open.
        EXPECT_EQ(GetTextMode(), c.closed ? 3 + 256 : 3);
        // Closes the screen that the signal case leaves open; after the end of input it has
        // nothing to do.
        CloseGraphicsIfOpen();
        EXPECT_EQ(Output(), "");
    }
}

TEST_F(DisplayTest, CloseGraphicsThatFailsKeepsTheTextMode) {
    SetTextMode(7);
    // The mode may only be changed after a close that worked, so 7 must come through untouched.
    CloseGraphics(); // nothing open to close
    EXPECT_EQ(Output(), "Graphics Close Error = " + GraphErrorMsg(GraphNoInitGraph) + "\n");
    EXPECT_EQ(GetTextMode(), 7);
}

TEST_F(DisplayTest, CloseGraphicsIfOpenClosesOnlyAnOpenMap) {
    SetTextMode(3);
    // With nothing open not a single graphics call is made, unlike CloseGraphics, which tries and
    // prints an error.
    CloseGraphicsIfOpen();
    EXPECT_TRUE(RecordedGraphicsCalls().empty());
    ASSERT_TRUE(OpenGraphics());
    ClearRecordedGraphicsCalls();
    CloseGraphicsIfOpen();
    // The second call finds the screen closed already, so the list below holds one close and not
    // two.
    CloseGraphicsIfOpen();
    EXPECT_EQ(RecordedGraphicsCalls(), (Calls{"CloseGraph()", "GraphResult()"}));
    EXPECT_EQ(GetTextMode(), 3 + 256);
    EXPECT_EQ(Output(), "");
}

TEST_F(DisplayTest, SetMapColourMapsToTheScreensColours) {
    struct Case {
        int maxColour, asked, set;
    };
    // On a screen of 16 colours the colour passes through. On the smaller ones black stays black
    // and all else becomes 1: the case of colour 2 with a highest colour of 3 shows that the limit
    // is not simply the screen's maximum.
    for (const Case& c : {Case{15, 0, 0}, Case{15, 12, 12}, Case{15, 15, 15}, Case{1, 0, 0},
                          Case{1, 7, 1}, Case{1, 13, 1}, Case{3, 2, 1}}) {
        UseTestScreen(TestScreen{640, 200, c.maxColour, 1, 0});
        SetMapColour(c.asked);
        EXPECT_EQ(GetColor(), c.set) << c.maxColour << ": " << c.asked;
    }
}

// The colours other than black in the box from (left, top) to (right, bottom).
std::set<int> ColoursIn(const std::vector<std::uint8_t>& pixels, int left, int top, int right,
                        int bottom) {
    std::set<int> colours;
    // Both far edges belong to the box, so a single row is asked for by giving the same top and
    // bottom.
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            // Rows are taken to be 640 pixels wide, so this works only on pictures of that width.
            // Black is dropped because it is the background, which makes an empty set mean that
            // nothing was drawn there.
            int colour = pixels[static_cast<std::size_t>(y) * 640 + static_cast<std::size_t>(x)];
            if (colour != 0) {
                colours.insert(colour);
            }
        }
    }
    return colours;
}

// ScreenPixels gives a view of the live screen. A copy is needed to compare it with a later
// drawing or to keep it after the graphics are closed.
std::vector<std::uint8_t> CopyOfScreen() {
    std::span<const std::uint8_t> pixels = ScreenPixels();
    return std::vector<std::uint8_t>(pixels.begin(), pixels.end());
}

TEST_F(DisplayTest, APictureHoldsTheScreenOfTheMapDisplayWithoutItsPrompt) {
    Place(1, 1, 0, 0, {2, 3, 4});
    Port(1, 3, "Depot");
    Place(2, 2, 40, -20, {1}); // unscanned with a planet, one warp
    Universe[2].planetName = "Rock";
    Place(3, 2, -60, 30); // scanned, no port
    Universe[3].scanned = 1;
    Place(4, 3, 500, 0, {1}); // beyond the right edge
    ASSERT_TRUE(OpenGraphics());
    // Draws the map without the prompt. This copy is what the file must match; the next one is
    // taken after the key loop has added the prompt.
    DrawMapPicture(1);
    const std::vector<std::uint8_t> map = CopyOfScreen();
    Type("\r");
    RunMapKeys();
    const std::vector<std::uint8_t> shown = CopyOfScreen();
    CloseGraphics();
    ASSERT_EQ(map.size(), 640u * 480u);
    ASSERT_EQ(shown.size(), map.size());

    const std::string path = test::MakeTempDir() + "/map.png";
    // Called with the graphics closed, so making a picture needs no open map screen and must print
    // nothing.
    ASSERT_TRUE(WriteMapPicture(1, path));
    EXPECT_EQ(Output(), "");
    test::PngPicture picture = test::ReadPng(path);
    ASSERT_EQ(picture.problem, "");
    EXPECT_EQ(picture.width, 640);
    EXPECT_EQ(picture.height, 480);
    EXPECT_TRUE(picture.palette);
    EXPECT_EQ(picture.colours,
              std::vector<std::uint32_t>(StandardColours.begin(), StandardColours.end()));
    // Compared as a plain truth so that a mismatch prints one sentence and not 307200 numbers.
    EXPECT_TRUE(picture.pixels == map) << "the picture is not the map the display draws";

    // The screen shown differs from the picture only in the prompt's row of characters.
    const int promptTop = 471 - 4;
    const int promptBottom = 471 + 3;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            std::size_t at = static_cast<std::size_t>(y) * 640 + static_cast<std::size_t>(x);
            // Rows outside the prompt must be equal pixel for pixel, which proves that the prompt
            // hides or shifts nothing of the map.
            if (y < promptTop || y > promptBottom) {
                ASSERT_EQ(shown[at], map[at]) << x << ", " << y;
            }
        }
    }
    // The box starts at column 9 and ends at 630 to keep clear of the frame. White on the screen
    // and nothing in the picture is the whole difference between the two.
    EXPECT_EQ(ColoursIn(shown, 9, promptTop, 630, promptBottom), std::set<int>{15});
    EXPECT_EQ(ColoursIn(picture.pixels, 9, promptTop, 630, promptBottom), std::set<int>{});

    // The frame in light red; warps in dark grey, towards sector 4 as far as the edge.
    for (auto [x, y] : {std::pair{0, 0}, {639, 0}, {0, 479}, {639, 479}}) {
        EXPECT_EQ(picture.pixels[static_cast<std::size_t>(y) * 640 + static_cast<std::size_t>(x)],
                  12);
    }
    // Sector 4 would be at x 819. Its line from the centre is cut at the screen's edge, and column
    // 638 is the last before the frame.
    EXPECT_EQ(ColoursIn(picture.pixels, 600, 235, 638, 235), std::set<int>{8});
    // Sector 1 at the centre, a port of class 3: magenta, magenta, red.
    const std::set<int> magenta{5};
    const std::set<int> red{4};
    // Characters are centred 8 pixels apart at 311, 319 and 327, each reaching from 4 left to 3
    // right, so the three boxes touch without overlapping.
    EXPECT_EQ(ColoursIn(picture.pixels, 311 - 4, 231, 311 + 3, 237), magenta);
    EXPECT_EQ(ColoursIn(picture.pixels, 319 - 4, 231, 319 + 3, 237), magenta);
    EXPECT_EQ(ColoursIn(picture.pixels, 327 - 4, 231, 327 + 3, 237), red);
    // Sector 2 unscanned with a planet: white, underlined in light grey for its one warp.
    EXPECT_EQ(ColoursIn(picture.pixels, 359 - 11, 211, 359 + 11, 217), std::set<int>{15});
    // The sector is at (359, 215), so its box ends on row 218. The digits end one row higher,
    // which leaves this row to the underline alone.
    EXPECT_EQ(ColoursIn(picture.pixels, 359 - 11, 218, 359 + 11, 218), std::set<int>{7});
    // Sector 3 scanned without a port: magenta and no underline.
    EXPECT_EQ(ColoursIn(picture.pixels, 259 - 11, 261, 259 + 11, 268), magenta);
}

// Another writer of the map walks the display's list alone: drawn again from its records
// into an empty screen, it makes the very screen the display drew, and its labels hold
// their texts, colours and places (one character at -8, 0 and +8 from the sector).
TEST_F(DisplayTest, TheListOfWhatIsDrawnMakesTheSameMap) {
    Place(1, 1, 0, 0, {2, 3, 4});
    Port(1, 3, "Depot");
    Place(2, 2, 40, -20, {1});
    Universe[2].planetName = "Rock";
    Place(3, 2, -60, 30);
    Universe[3].scanned = 1;
    Place(4, 3, 500, 0, {1});
    ASSERT_TRUE(OpenGraphics());
    DrawMapPicture(1);
    const std::vector<std::uint8_t> map = CopyOfScreen();
    CloseGraphics();
    ASSERT_EQ(map.size(), 640u * 480u);

    // The middle of a window from 8 to 631 across and 8 to 463 down: 319 and 235. The half sizes
    // given to the screen below are these less 8, that is 311 and 227.
    const int centreX = (631 - 8) / 2 + 8;
    const int centreY = (463 - 8) / 2 + 8;
    const MapScreen screen{640, 480, {centreX, centreY}, centreX - 8, centreY - 8};
    const MapDrawing drawing = WorkOutMapDrawing(1, UniversePositions(), screen);
    // A separate screen in memory, drawn on directly and not through the recorded graphics calls,
    // so agreement does not come from sharing the display's own drawing code.
    SoftwareScreen again;
    ClearScreen(again, 640, 480, 15);
    DrawLine(again, 0, 0, 639, 0, FrameColour);
    DrawLine(again, 639, 0, 639, 479, FrameColour);
    DrawLine(again, 639, 479, 0, 479, FrameColour);
    DrawLine(again, 0, 479, 0, 0, FrameColour);
    // Warps must come before labels, because the label boxes are what hides the line ends beneath
    // them.
    for (const MapWarp& warp : drawing.warps) {
        DrawLine(again, warp.fromAt.x, warp.fromAt.y, warp.toAt.x, warp.toAt.y, WarpColour);
    }
    std::vector<std::pair<std::string, int>> texts;
    for (const MapLabel& label : drawing.labels) {
        const PointType box[] = {{label.left, label.top},
                                 {label.right, label.top},
                                 {label.right, label.bottom},
                                 {label.left, label.bottom}};
        // Four corners are enough here, as the outline below returns to the first by taking the
        // next index modulo 4. Filling and outlining in black together clear the whole box, edge
        // included.
        FillPolygon(again, 4, box, 0);
        for (std::size_t i = 0; i < 4; ++i) {
            const PointType& a = box[i];
            const PointType& b = box[(i + 1) % 4];
            DrawLine(again, a.x, a.y, b.x, b.y, 0);
        }
        // Drawn after the box, since the black outline runs along the same bottom row and would
        // wipe it out.
        if (label.underlined) {
            DrawLine(again, label.left, label.bottom, label.right, label.bottom, UnderlineColour);
        }
        for (std::size_t i = 0; i < 3; ++i) {
            // The list gives the centre of each character while DrawText is given its top left
            // corner, hence the 4 taken off both ways.
            DrawText(again, label.characters[i].x - 4, label.characters[i].y - 4,
                     label.text.substr(i, 1), label.colours[i]);
            texts.emplace_back(label.text.substr(i, 1), label.colours[i]);
        }
    }
    EXPECT_TRUE(again.pixels == map) << "the list is not the map the display drew";
    // Sector 3 (scanned, no port), 2 (a planet, unscanned), then 1 (class 3), from the
    // highest number down; each character centred on its place in the 8 x 8 font.
    const std::vector<std::pair<std::string, int>> labels = {{"0", 5},  {"0", 5},  {"3", 5},
                                                             {"0", 15}, {"0", 15}, {"2", 15},
                                                             {"0", 5},  {"0", 5},  {"1", 4}};
    EXPECT_EQ(texts, labels);
    ASSERT_EQ(drawing.labels.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // Gives -8, 0 and 8 for i of 0, 1 and 2. The labels are in drawing order, so sector 1 is
        // the last element and sector 2 the one before it.
        const int offset = (static_cast<int>(i) - 1) * 8;
        EXPECT_EQ(drawing.labels[2].characters[i].x, centreX + offset) << i;
        EXPECT_EQ(drawing.labels[2].characters[i].y, centreY) << i;
        EXPECT_EQ(drawing.labels[1].characters[i].x, centreX + 40 + offset) << i;
        EXPECT_EQ(drawing.labels[1].characters[i].y, centreY - 20) << i;
    }
    EXPECT_EQ(drawing.centre, 1);
    // No sector to ring was passed, and 0 stands for none.
    EXPECT_EQ(drawing.ring.sector, 0);
}

// Each warp line says what is known of the way back: both ways when its target is scanned
// and warps back, one way when the target is scanned and does not, and unknown when the
// target was never scanned, even if a file gave it a warp back.
TEST_F(DisplayTest, EachWarpLineSaysWhatIsKnownOfTheWayBack) {
    Place(1, 1, 0, 0, {2, 3, 4, 5});
    Universe[1].scanned = 1;
    Place(2, 2, 0, 16, {1}); // scanned, warps back
    Universe[2].scanned = 1;
    Place(3, 2, -28, 8); // scanned, no warp back
    Universe[3].scanned = 1;
    Place(4, 2, -28, -8);     // never scanned
    Place(5, 2, 0, -16, {1}); // never scanned, with a warp back from a file
    // Its target, sector 1, is well inside the window. The line is left out because its source is
    // not, which is why six warps are expected and not seven.
    Place(6, 3, 400, 0, {1}); // outside the window: its warp is not drawn
    const MapDrawing drawing =
        WorkOutMapDrawing(1, UniversePositions(), MapScreen{640, 480, {319, 235}, 311, 227});
    struct Expected {
        SectorNumber from, to;
        WarpKind kind;
        PointType fromAt, toAt;
    };
    // Sources go in rising order and each one's targets in the order of its warps. The last row
    // shows that only the target's state counts: sector 5 was never scanned, but sector 1 was and
    // warps back, so 5 to 1 goes both ways while 1 to 5 stays unknown.
    const Expected expected[] = {
        {1, 2, WarpKind::BothWays, {319, 235}, {319, 251}},
        {1, 3, WarpKind::OneWay, {319, 235}, {291, 243}},
        {1, 4, WarpKind::Unscanned, {319, 235}, {291, 227}},
        {1, 5, WarpKind::Unscanned, {319, 235}, {319, 219}},
        {2, 1, WarpKind::BothWays, {319, 251}, {319, 235}},
        {5, 1, WarpKind::BothWays, {319, 219}, {319, 235}},
    };
    // An ASSERT, since the loop below would index past the end of a shorter list.
    ASSERT_EQ(drawing.warps.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const MapWarp& warp = drawing.warps[i];
        EXPECT_EQ(warp.from, expected[i].from);
        EXPECT_EQ(warp.to, expected[i].to);
        EXPECT_EQ(warp.kind, expected[i].kind);
        EXPECT_EQ(warp.fromAt.x, expected[i].fromAt.x);
        EXPECT_EQ(warp.fromAt.y, expected[i].fromAt.y);
        EXPECT_EQ(warp.toAt.x, expected[i].toAt.x);
        EXPECT_EQ(warp.toAt.y, expected[i].toAt.y);
    }
}

// A table of positions of its own draws its map without the universe's places: a sector
// the universe has not placed stands where the table puts it, and one the table leaves out
// is not drawn.
TEST_F(DisplayTest, AMapIsDrawnFromTheTableOfPositionsItIsGiven) {
    Place(1, 1, 0, 0, {2, 3});
    Universe[2].scanned = 1; // placed nowhere by the universe
    Place(3, 2, 28, 8);
    // Indexed by sector number, so it needs one entry more than the highest number. Entries not
    // filled in have level 0, which means not on the map.
    MapPositions positions(MaxSector + 1);
    // The values are level, x and y. Sector 3 is left out here on purpose although the universe
    // has placed it, and sector 2 is the other way round.
    positions[1] = {1, 100, 50};
    positions[2] = {3, 110, 20};
    // Centre 0 names no sector, so the origin goes to pixel (200, 150). Sector 2 at (110, 20) is
    // then at (310, 170), and its box runs from 299 to 321 and from 166 to 173. The last argument
    // asks for a ring around sector 2.
    const MapDrawing drawing =
        WorkOutMapDrawing(0, positions, MapScreen{400, 300, {200, 150}, 190, 140}, 2);
    ASSERT_EQ(drawing.labels.size(), 2u);
    EXPECT_EQ(drawing.labels[0].sector, 2);
    EXPECT_EQ(drawing.labels[0].at.x, 310);
    EXPECT_EQ(drawing.labels[0].at.y, 170);
    EXPECT_EQ(drawing.labels[0].left, 299);
    EXPECT_EQ(drawing.labels[0].right, 321);
    EXPECT_EQ(drawing.labels[0].top, 166);
    EXPECT_EQ(drawing.labels[0].bottom, 173);
    EXPECT_EQ(drawing.labels[1].sector, 1);
    ASSERT_EQ(drawing.warps.size(), 2u);
    EXPECT_EQ(drawing.warps[1].to, 3);
    // A warp to a sector that is off the table is still listed, and it takes the coordinates of
    // the empty entry, (0, 0), which is the centre.
    EXPECT_EQ(drawing.warps[1].toAt.x, 200); // the table's place of 3, the origin
    EXPECT_EQ(drawing.ring.sector, 2);
    EXPECT_EQ(drawing.ring.at.x, 310);
    EXPECT_EQ(drawing.ring.at.y, 170);
    // Working out a drawing from another table must not write its places back into the universe.
    EXPECT_EQ(Universe[2].mapLevel, 0);
}

// The map of a followed journal rings the player's sector in white after the labels, on
// every screen the map display draws; a sector outside the window is not ringed.
TEST_F(DisplayTest, AFollowedMapRingsThePlayersSector) {
    Place(1, 1, 0, 0, {2});
    Place(2, 2, 28, 8, {1});
    Place(3, 3, 500, 0);
    ASSERT_TRUE(OpenGraphics());
    ClearRecordedGraphicsCalls();
    // No key is typed in this test: RedrawMap ends at the prompt and leaves the keys to its
    // caller, with the screen still open.
    RedrawMap(1, 2);
    // Sector 2 is at (319 + 28, 235 + 8) = (347, 243). With radii of 18 and 9 the ring goes round
    // the label box, whose corners are at most 11 across and 4 up or down from there.
    const Calls ring = {"GetMaxColor()", "SetColor(15)", "Ellipse(347,243,0,360,18,9)",
                        "MoveTo(319,471)"};
    // Sector 1 is drawn last and its label is 001, so the only "1" written is the end of all
    // labels. The ring comes after it and before the prompt.
    EXPECT_EQ(From("OutText(\"1\")"), (Calls{"OutText(\"1\")", ring[0], ring[1], ring[2], ring[3],
                                             "GetMaxColor()", "SetColor(15)", Prompt}));
    // The rightmost and topmost points of the ellipse, to show that it reached the screen and not
    // only the call record.
    EXPECT_EQ(GetPixel(347 + 18, 243), 15);
    EXPECT_EQ(GetPixel(347, 243 - 9), 15);
    ClearRecordedGraphicsCalls();
    // Sector 3 is 500 to the right of the centre, past the window's 311, so it gets neither label
    // nor ring.
    RedrawMap(1, 3);
    EXPECT_EQ(CountRecordedCalls("Ellipse"), 0u);
    // Black where the first ring was: a redraw starts from an empty screen and the old ring does
    // not stay behind.
    EXPECT_EQ(GetPixel(347 + 18, 243), 0);
}

TEST_F(DisplayTest, RegistersTheFiveDriversInOrder) {
    EXPECT_TRUE(RegisterGraphicsDrivers());
    // The exact list also shows that a good registration does not ask for an error code.
    EXPECT_EQ(
        RecordedGraphicsCalls(),
        (Calls{"RegisterBGIdriver(ATT)", "RegisterBGIdriver(CGA)", "RegisterBGIdriver(EGAVGA)",
               "RegisterBGIdriver(Herc)", "RegisterBGIdriver(PC3270)"}));
    EXPECT_EQ(Output(), "");
}

// What the console and the graphics layer saw, written where a death test can read it.
void ReportAtExit() {
    // Console text and graphics calls are parted by a bar, and each call ends in a semicolon, so
    // one pattern can check both and their order.
    std::string seen = TakeConsoleOutput() + "|";
    for (const std::string& call : RecordedGraphicsCalls()) {
        seen += call + ";";
    }
    std::fputs(seen.c_str(), stderr);
}

TEST_F(DisplayTest, DriverThatCannotBeRegisteredEndsTheRun) {
    // This style runs the test anew in a fresh process instead of going on in a fork, which
    // matters when the test program may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child's memory is lost to the parent, so what it saw has to travel through stderr,
    // written by the exit handler. EGAVGA is third in order; a pattern ending right after its
    // error shows that the two drivers behind it are not tried.
    EXPECT_EXIT(
        {
            FailDriverRegistration("EGAVGA", GraphInvalidDriver);
            std::atexit(ReportAtExit);
            // The failure is reported upward; the run's owner ends the run with status 1.
            if (!RegisterGraphicsDrivers()) {
                EndRun({RunEndCause::Fatal, 1});
            }
        },
        ::testing::ExitedWithCode(1),
        "^EGAVGA: Invalid graphics driver\n\\|RegisterBGIdriver\\(ATT\\);"
        "RegisterBGIdriver\\(CGA\\);RegisterBGIdriver\\(EGAVGA\\);GraphResult\\(\\);"
        "GraphErrorMsg\\(-4\\);$");
}

// Something a slip of the arguments could name as the picture.
const std::string SmallUniverseFile = std::string("\x06Zorbix\x05\0\0\0", 11);

// Sector 1 and two neighbours, as the game shows them.
const char* const SmallJournal = "Sector  : 1\r\n"
                                 "Ports   : Oss Depot, 7\r\n"
                                 "Warps   : 2 - 3\r\n"
                                 "Sector  : 2\r\n"
                                 "Warps   : 1\r\n"
                                 "Sector  : 3\r\n"
                                 "Planets : Rock\r\n"
                                 "Warps   : 1 - 2\r\n";

// The journal is loaded at start-up; the universe argument is left empty.
class MapRunTest : public ::testing::Test {
  protected:
    // The program runs as a process of its own, so nothing here sets up the console or graphics of
    // the test process. The printer's path is only chosen; the file appears when something is
    // printed.
    void SetUp() override {
        workDir = test::MakeTempDir();
        test::WriteFile(workDir + "/small.Zbx", SmallJournal);
        printerPath = workDir + "/printer";
    }
    std::string workDir;
    std::string printerPath;
};

TEST_F(MapRunTest, PrintsTheMapShownInAWindowAndGoesBackToTheMenu) {
    // The length of a full dump of 640 x 480, 38828 bytes, which tells when the printing is
    // finished.
    const std::size_t dumpSize = 3 + 60 * (5 + 640 + 2) + 5;
    // The input comes in two parts because a waiting key ends a dump early. The Enter that leaves
    // the map is held back until the printer file has its full length.
    test::RunResult run = test::RunProgramInTwoGoes(
        {"", "small.Zbx"}, "611\nP",
        [this, dumpSize](const std::string& output) {
            // The two messages also end the wait: without them a run that never reaches the map
            // would keep the test waiting for a file that does not grow.
            return test::ReadFile(printerPath).size() >= dumpSize ||
                   output.find("Sector has not yet been scanned.") != std::string::npos ||
                   output.find("Graphics Open Error") != std::string::npos;
        },
        "\r10n", workDir, {"SDL_VIDEODRIVER=dummy", "ZORBIX_PRINTER=" + printerPath});
    ASSERT_NE(run.output.find("Loading Journal from small.Zbx"), std::string::npos) << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("Graphics Open Error"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("     Thank you for using Zorbix.\n"), std::string::npos)
        << run.output;
    std::string printed = test::ReadFile(printerPath);
    ASSERT_EQ(printed.size(), dumpSize);
    // The opening 3 bytes and the first band's header. Its last two bytes are the number of
    // columns, low byte first: 0x80 + 2 * 256 = 640. The string is split before the A because A is
    // a hexadecimal digit and would be read as part of the escape.
    EXPECT_EQ(printed.substr(0, 8), "\x1b"
                                    "A\x08\x1b*\x04\x80\x02");
    // Only the top bit is set, so the seven rows below the frame are black at this column.
    EXPECT_EQ(static_cast<unsigned char>(printed[3 + 5 + 320]), 0x80); // the frame's top edge
    EXPECT_EQ(printed.substr(printed.size() - 5), "\r\n\x1b"
                                                  "A\x0c");
}

TEST_F(MapRunTest, WithoutADisplayTheMapSaysWhyAndTheMenuGoesOn) {
    test::RunResult run = test::RunProgram({"", "small.Zbx"}, "611\n10n", workDir,
                                           {"SDL_VIDEODRIVER=", "ZORBIX_PRINTER=" + printerPath});
    ASSERT_NE(run.output.find("Loading Journal from small.Zbx"), std::string::npos) << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    // The text in the brackets comes from the system and may differ, so it is not compared; the
    // search goes on to the bracket and line end that close it.
    const std::string error = "Graphics Open Error = No screen to show graphics on (";
    std::size_t at = run.output.find(error);
    ASSERT_NE(at, std::string::npos) << run.output;
    std::size_t lineEnd = run.output.find(")\n", at);
    ASSERT_NE(lineEnd, std::string::npos) << run.output;
    const std::string topMenu = test::TopMenu + " 1\n";
    // The menu must follow at once, which shows that the failed map took no input and printed
    // nothing more.
    EXPECT_EQ(run.output.substr(lineEnd + 2, topMenu.size()), topMenu) << run.output;
    // Nothing may be printed for a map that was never shown, not even an empty file.
    EXPECT_FALSE(std::filesystem::exists(printerPath));
}

TEST_F(MapRunTest, APictureRunLoadsLikeTheStartUpAndShowsNoMenu) {
    // An ordinary run supplies the expected text: all it prints before the first menu. The picture
    // run is then held to the same messages without spelling them out here.
    test::RunResult menuRun = test::RunProgram({"", "small.Zbx"}, "10n", workDir);
    const std::string startUp = menuRun.output.substr(0, menuRun.output.find("1:File 2:Port"));
    ASSERT_THAT(startUp, testing::HasSubstr("Loading Journal from small.Zbx.\n"));
    ASSERT_THAT(startUp, testing::HasSubstr("Recalculating Map of Universe ..."));

    test::RunResult run = test::RunProgram(
        {"--map-png", "map.png", "--centre", "1", "", "small.Zbx"}, "10n", workDir);
    // The picture run is given the same keys as the menu run, yet its output ends where the menu
    // would begin, so they are not used.
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, startUp);
    EXPECT_EQ(run.errors, "");
    test::PngPicture picture = test::ReadPng(workDir + "/map.png");
    EXPECT_EQ(picture.problem, "");
    EXPECT_EQ(picture.width, 640);
    EXPECT_EQ(picture.height, 480);
}

TEST_F(MapRunTest, APictureThatCannotBeMadeLeavesEveryFileAsItWas) {
    struct Case {
        const char* name;
        std::string file;
        std::string centre;
        // The line expected at the very end of the output when the run fails.
        std::string lastLine; // empty when the picture is written
        int status;
    };
    // The system's own words for the error are fetched with strerror, so the test does not depend
    // on the wording of one C library. The two cases with old.png differ only in the centre, which
    // shows that a bad centre is found before the old picture is touched.
    const Case cases[] = {
        {"a centre not on the map", "old.png", "500", "Sector has not yet been scanned.", 1},
        {"a folder", "pics", "1",
         "Couldn't write picture pics: " + std::string(std::strerror(EISDIR)) + ".", 1},
        {"a missing folder", "missing/map.png", "1",
         "Couldn't write picture missing/map.png: " + std::string(std::strerror(ENOENT)) + ".", 1},
        {"a universe file", "game.Unv", "1", "Couldn't write picture game.Unv: not a PNG picture.",
         1},
        {"an existing picture", "old.png", "1", "", 0},
    };
    // Only an earlier picture gives way to a new one.
    const std::string earlierPicture = "\x89PNG\r\n\x1a\nan earlier picture";
    namespace fs = std::filesystem;
    // The earlier picture has the eight bytes of the PNG signature and then plain text, so it is
    // no whole picture; the signature is enough to let it be replaced.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so a file changed by one cannot affect the next.
        const std::string dir = test::MakeTempDir();
        test::WriteFile(dir + "/small.Zbx", SmallJournal);
        test::WriteFile(dir + "/old.png", earlierPicture);
        test::WriteFile(dir + "/game.Unv", SmallUniverseFile);
        fs::create_directory(dir + "/pics");
        test::RunResult run =
            test::RunProgram({"--map-png", c.file, "--centre", c.centre, "", "small.Zbx"}, "", dir);
        EXPECT_EQ(run.status, c.status);
        EXPECT_THAT(run.output, testing::StartsWith("Loading Journal from small.Zbx.\n"));
        std::set<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
            names.insert(entry.path().filename().string());
        }
        // The same four names in every case, the successful one included. This also catches a
        // half-written or temporary file left beside the target.
        EXPECT_EQ(names, (std::set<std::string>{"small.Zbx", "old.png", "game.Unv", "pics"}));
        EXPECT_EQ(test::ReadFile(dir + "/game.Unv"), SmallUniverseFile);
        EXPECT_TRUE(fs::is_empty(dir + "/pics"));
        if (c.status != 0) {
            EXPECT_THAT(run.output, testing::EndsWith("\n" + c.lastLine + "\n"));
            EXPECT_EQ(test::ReadFile(dir + "/old.png"), earlierPicture);
        } else {
            // Reading it as a proper picture proves that it was replaced, since the earlier text
            // after the signature could not be read as one.
            test::PngPicture picture = test::ReadPng(dir + "/old.png");
            EXPECT_EQ(picture.problem, "");
            EXPECT_EQ(picture.width, 640);
            EXPECT_EQ(picture.height, 480);
        }
    }
}

// The program's picture against the map display drawn here for the universe it loaded.
TEST_F(DisplayTest, APictureRunDrawsWhatTheMapDisplayDrawsForTheUniverseLoaded) {
    const std::string dir = test::MakeTempDir();
    test::WriteFile(dir + "/small.Zbx", SmallJournal);
    test::RunResult run =
        test::RunProgram({"--map-png", "map.png", "--centre", "3", "", "small.Zbx"}, "", dir);
    ASSERT_EQ(run.status, 0) << run.output;
    test::PngPicture picture = test::ReadPng(dir + "/map.png");
    ASSERT_EQ(picture.problem, "");

    // The same steps as the program's start-up, load and then layout, so that both processes
    // arrive at the same places for the sectors.
    LoadJournal(dir + "/small.Zbx");
    RecalculateMap();
    // Takes the messages of loading and layout out of the way; they are of no interest here.
    Output();
    ASSERT_TRUE(OpenGraphics());
    DrawMapPicture(3);
    // The two pictures come from separate processes, so the match also shows that the layout gives
    // the same places for the same journal on each run.
    EXPECT_TRUE(picture.pixels == CopyOfScreen());
    // Every colour that this universe calls for (class 7 trades all three goods, sector 3
    // has a planet, sector 2 one warp), and not the white of a prompt.
    EXPECT_EQ(ColoursIn(picture.pixels, 0, 0, 639, 479), (std::set<int>{2, 3, 4, 5, 7, 8, 12, 13}));
    CloseGraphics();
}

} // namespace
} // namespace zorbix
