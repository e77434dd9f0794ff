/*
 * Draws through the graphics calls and checks what comes back: the pixels, the error codes, the
 * recorded calls and the log of a sink. The fixture opens a fresh screen before each test; a test
 * then draws, collects the lit pixels with GetPixel and compares them with pixels worked out by
 * hand or from the font. Calling Open again within a test gives a black screen, which the tests
 * that loop over cases rely on. The test screen, the sink, the call record and the last error
 * outlive a single test, so teardown clears or restores what the next test could trip over.
 */
#include "test_support.h"

#include "graphics/font.h"
#include "graphics/graphics.h"
#include "graphics/graphics_testing.h"
#include "graphics/window.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

namespace zorbix {
namespace {

using Pixels = std::set<std::pair<int, int>>;

// A 640 x 480 test screen in 16 colours, open, drawing in white.
class GraphicsTest : public ::testing::Test {
  protected:
    // The test screen has to be chosen before Open, because InitGraph detects its driver and mode
    // from it.
    void SetUp() override {
        UseTestScreen(TestScreen{});
        Open();
    }
    void TearDown() override {
        CloseGraph();
        // Closing a screen that a test has already closed sets GraphNoInitGraph. Reading the
        // result clears it, so the next test does not start with an old error.
        GraphResult();
        RecordGraphicsCalls(false);
        ClearRecordedGraphicsCalls();
        // Some tests leave the picture sink or one of their own in place. The window sink comes
        // back only after CloseGraph, so that the sink that was opened is also the one closed.
        UseScreenSink(WindowSink);
    }
    static void Open() {
        // InitGraph writes through both arguments, so they must be variables; DetectDriver leaves
        // the choice to detection.
        std::int16_t driver = DetectDriver;
        std::int16_t mode = 0;
        InitGraph(driver, mode, "");
        ASSERT_EQ(GraphResult(), GraphOk);
    }
    static Pixels Lit() {
        // Goes by GetMaxX and GetMaxY, so it fits whatever screen is open, and counts every colour
        // but 0 as lit. The set sorts by x and then y: its first element is the topmost pixel of
        // the leftmost lit column. With recording on, each GetPixel here would be recorded as
        // well.
        Pixels lit;
        for (int y = 0; y <= GetMaxY(); ++y) {
            for (int x = 0; x <= GetMaxX(); ++x) {
                if (GetPixel(x, y) != 0) {
                    lit.insert({x, y});
                }
            }
        }
        return lit;
    }
};

TEST_F(GraphicsTest, OpensTheScreenBlackWithTheMaximumColour) {
    EXPECT_EQ(GetMaxX(), 639);
    EXPECT_EQ(GetMaxY(), 479);
    EXPECT_EQ(GetMaxColor(), 15);
    EXPECT_EQ(GetColor(), 15);
    EXPECT_TRUE(Lit().empty());
}

// The shallow line from (0,0) to (6,2) rises a third of a pixel per step: x = 2 gives 0.67, so row
// 1, x = 4 gives 1.33, still row 1, and x = 5 gives 1.67, so row 2. The steep case swaps the axes.
// No step falls exactly halfway between two pixels, so the cases leave the rounding of ties open.
TEST_F(GraphicsTest, LinesTakeTheNearestPixelAtEveryStep) {
    struct Case {
        const char* name;
        int x1, y1, x2, y2;
        Pixels expected;
    };
    const Case cases[] = {
        {"horizontal", 10, 5, 14, 5, {{10, 5}, {11, 5}, {12, 5}, {13, 5}, {14, 5}}},
        {"vertical upwards", 3, 9, 3, 6, {{3, 6}, {3, 7}, {3, 8}, {3, 9}}},
        {"diagonal", 20, 20, 16, 24, {{20, 20}, {19, 21}, {18, 22}, {17, 23}, {16, 24}}},
        {"shallow", 0, 0, 6, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 2}, {6, 2}}},
        {"steep", 0, 0, 2, 6, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 5}, {2, 6}}},
        {"single point", 7, 7, 7, 7, {{7, 7}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Opening again blacks out the previous case's line, which would otherwise still be in
        // Lit().
        Open();
        SetColor(4);
        Line(c.x1, c.y1, c.x2, c.y2);
        EXPECT_EQ(Lit(), c.expected);
        // Lit() tells only black from not black, so the colour itself is checked at the starting
        // point.
        EXPECT_EQ(GetPixel(c.x1, c.y1), 4);
    }
}

// The counts follow from the visible part: 600 to 639 is 40 pixels and 470 to 479 is 10. The
// diagonal has x = y, so it leaves the screen at the bottom, at (479,479), after 480 pixels. In
// the last case the two ends lie 4294967294 apart, more than a 32-bit int holds, so clipping must
// not take that difference in int.
TEST_F(GraphicsTest, LinesStopAtTheScreenEdges) {
    struct Case {
        const char* name;
        int x1, y1, x2, y2;
        std::size_t count;
        std::pair<int, int> first, last;
    };
    const Case cases[] = {
        {"to the far right", 600, 100, 5000, 100, 40, {600, 100}, {639, 100}},
        {"from far left", -7000, 3, 2, 3, 3, {0, 3}, {2, 3}},
        {"down past the bottom", 5, 470, 5, 32000, 10, {5, 470}, {5, 479}},
        {"corner to corner through", -1000, -1000, 2000, 2000, 480, {0, 0}, {479, 479}},
        {"wholly above", 0, -5, 639, -5, 0, {}, {}},
        {"int extremes", -2147483647, 240, 2147483647, 240, 640, {0, 240}, {639, 240}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open();
        Line(c.x1, c.y1, c.x2, c.y2);
        Pixels lit = Lit();
        // Must stop the test on a mismatch: begin() and rbegin() below may only be dereferenced
        // when the set is not empty, and c.count stands in for its size there.
        ASSERT_EQ(lit.size(), c.count);
        if (c.count > 0) {
            EXPECT_EQ(*lit.begin(), c.first);
            EXPECT_EQ(*lit.rbegin(), c.last);
        }
    }
}

TEST_F(GraphicsTest, RectangleDrawsOnlyTheOutline) {
    Rectangle(0, 0, 639, 479);
    Pixels lit = Lit();
    // Two full rows of 640, and two columns of 478 because the rows already hold their corners:
    // 2236 pixels.
    EXPECT_EQ(lit.size(), 2u * 640 + 2u * 478);
    for (auto corner : {std::pair{0, 0}, {639, 0}, {0, 479}, {639, 479}}) {
        EXPECT_EQ(lit.count(corner), 1u);
    }
    EXPECT_EQ(GetPixel(1, 1), 0);
}

TEST_F(GraphicsTest, FillPolyFillsWithTheFillColourAndOutlinesInTheDrawingColour) {
    // The map's label box: 23 x 8 pixels around (100, 50).
    const PointType box[] = {{89, 46}, {111, 46}, {111, 53}, {89, 53}, {89, 46}};
    SetFillStyle(SolidFill, 2);
    SetColor(4);
    FillPoly(5, box);
    // The outline is drawn over the fill, so edge pixels must have the drawing colour. Of the 184
    // pixels, 2 * 23 + 2 * 6 = 58 are edge and 21 * 6 = 126 are inside.
    std::size_t outline = 0;
    std::size_t inside = 0;
    for (int y = 40; y < 60; ++y) {
        for (int x = 80; x < 120; ++x) {
            bool inBox = x >= 89 && x <= 111 && y >= 46 && y <= 53;
            bool onEdge = inBox && (x == 89 || x == 111 || y == 46 || y == 53);
            int expected = onEdge ? 4 : inBox ? 2 : 0;
            ASSERT_EQ(GetPixel(x, y), expected) << x << "," << y;
            outline += onEdge;
            inside += inBox && !onEdge;
        }
    }
    EXPECT_EQ(outline + inside, 23u * 8u);
    // The loop looks only at columns 80 to 119 and rows 40 to 59; this count over the whole screen
    // also catches anything drawn farther out.
    EXPECT_EQ(Lit().size(), 23u * 8u);
}

// The three points do not repeat the first, so FillPoly has to close the shape itself. The slanted
// side runs along x + y = 40: (19,20) adds up to 39 and lies just inside, (25,25) adds up to 50
// and lies outside. Fill and outline share colour 3, so it does not matter which of them lit a
// pixel near the edge.
TEST_F(GraphicsTest, FillPolyFillsASlantedShape) {
    const PointType triangle[] = {{10, 10}, {30, 10}, {10, 30}};
    SetFillStyle(SolidFill, 3);
    SetColor(3);
    FillPoly(3, triangle);
    EXPECT_EQ(GetPixel(12, 12), 3);
    EXPECT_EQ(GetPixel(19, 20), 3);
    EXPECT_EQ(GetPixel(25, 25), 0);
    EXPECT_EQ(GetPixel(9, 12), 0);
}

TEST_F(GraphicsTest, CentredTextCentresItsCellsAndLeavesThePositionAlone) {
    SetTextJustify(CenterText, CenterText);
    SetColor(14);
    MoveTo(100, 50);
    OutText("Z");
    OutText("Z"); // a moved position would draw a second Z elsewhere
    // The expected pixels come from the font's own rows, so the test holds whatever the letter
    // looks like. A cell is 8 pixels each way, and centring it on (100,50) puts its corner at 100
    // - 4 = 96 and 50 - 4 = 46.
    const Glyph& z = GlyphOf('Z');
    Pixels expected;
    for (int row = 0; row < GlyphSize; ++row) {
        for (int column = 0; column < GlyphSize; ++column) {
            // The highest bit of a row is its leftmost pixel, so column 0 tests 0x80 and column 7
            // tests 0x01.
            if ((z[static_cast<std::size_t>(row)] & (0x80 >> column)) != 0) {
                expected.insert({96 + column, 46 + row});
            }
        }
    }
    EXPECT_EQ(Lit(), expected);
    EXPECT_EQ(GetPixel(expected.begin()->first, expected.begin()->second), 14);

    Open();
    SetTextJustify(CenterText, CenterText);
    MoveTo(100, 50);
    OutText("AB"); // two cells: 92..99 and 100..107
    for (const auto& [x, y] : Lit()) {
        EXPECT_TRUE(x >= 92 && x <= 107 && y >= 46 && y <= 53) << x << "," << y;
    }
}

// With left justification each OutText moves the position on by its width: "A" fills 10 to 17, so
// "B" starts at 18, just where it stands in "AB".
TEST_F(GraphicsTest, LeftJustifiedTextMovesOnByItsWidth) {
    MoveTo(10, 10);
    OutText("A");
    OutText("B");
    Pixels twoCalls = Lit();
    Open();
    MoveTo(10, 10);
    OutText("AB");
    EXPECT_EQ(Lit(), twoCalls);
    // Two blank screens would compare equal above, so something must have been drawn.
    EXPECT_FALSE(twoCalls.empty());
}

// Four centred cells are 32 pixels wide, so at (0,0) they span x from -16 to 15 and y from -4 to
// 3. Part of the text must still appear, and reading a pixel outside the screen must give 0.
TEST_F(GraphicsTest, TextIsClippedAtTheEdges) {
    SetTextJustify(CenterText, CenterText);
    MoveTo(0, 0);
    OutText("MMMM");
    MoveTo(639, 479);
    OutText("MMMM");
    EXPECT_FALSE(Lit().empty());
    EXPECT_EQ(GetPixel(-1, 0), 0);
    EXPECT_EQ(GetPixel(640, 479), 0);
}

TEST_F(GraphicsTest, TwoColourScreenDrawsEveryColourButBlackAsItsOne) {
    UseTestScreen(TestScreen{640, 200, 1, 1, 4});
    Open();
    EXPECT_EQ(GetMaxColor(), 1);
    SetColor(7);
    Line(0, 0, 3, 0);
    // GetColor returns the colour as it was set; only the stored pixel is brought down to the
    // screen's 1.
    EXPECT_EQ(GetColor(), 7);
    EXPECT_EQ(GetPixel(0, 0), 1);
    EXPECT_EQ(GetPixel(0, 199), 0);
    EXPECT_EQ(GetPixel(0, 200), 0);
}

TEST_F(GraphicsTest, RecordsEveryCallWithItsArguments) {
    RecordGraphicsCalls(true);
    ClearRecordedGraphicsCalls();
    SetColor(12);
    int right = GetMaxX();
    // GetMaxY is an argument, so it runs, and is recorded, before Rectangle itself. That is why it
    // comes first in the expected list.
    Rectangle(0, 0, right, GetMaxY());
    const PointType points[] = {{1, 2}, {3, 4}, {5, 6}};
    SetFillStyle(SolidFill, 0);
    FillPoly(3, points);
    SetTextJustify(CenterText, CenterText);
    MoveTo(-3, 7);
    OutText("<P>");
    GetColor();
    GetPixel(5, 6);
    Line(1, 2, 3, 4);
    EXPECT_EQ(RecordedGraphicsCalls(),
              (std::vector<std::string>{"SetColor(12)", "GetMaxX()", "GetMaxY()",
                                        "Rectangle(0,0,639,479)", "SetFillStyle(1,0)",
                                        "FillPoly(3,1,2,3,4,5,6)", "SetTextJustify(1,1)",
                                        "MoveTo(-3,7)", "OutText(\"<P>\")", "GetColor()",
                                        "GetPixel(5,6)", "Line(1,2,3,4)"}));
    // Cleared before recording stops, so that a call still being recorded afterwards would show up
    // in the empty check.
    ClearRecordedGraphicsCalls();
    RecordGraphicsCalls(false);
    Line(1, 2, 3, 4);
    EXPECT_TRUE(RecordedGraphicsCalls().empty());
}

TEST_F(GraphicsTest, ResultsAreErrorCodesReadOnce) {
    CloseGraph();
    // The first close succeeds because the fixture opened the screen. The second has nothing to
    // close and sets an error, which one reading returns and resets to GraphOk.
    EXPECT_EQ(GraphResult(), GraphOk);
    CloseGraph();
    EXPECT_EQ(GraphResult(), GraphNoInitGraph);
    EXPECT_EQ(GraphResult(), GraphOk);
    CloseGraph();
    EXPECT_EQ(GraphResult(), GraphNoInitGraph);
    EXPECT_EQ(GetPixel(0, 0), 0); // nothing to read once closed

    UseTestScreen(TestScreen{640, 480, 15, VgaDriver, VgaHighMode, GraphNotDetected});
    std::int16_t driver = VgaDriver;
    std::int16_t mode = VgaHighMode;
    InitGraph(driver, mode, "");
    EXPECT_EQ(GraphResult(), GraphNotDetected);
    // A failed InitGraph also overwrites the driver argument with the error code, so the caller's
    // VgaDriver is gone.
    EXPECT_EQ(driver, GraphNotDetected);
    std::set<std::string> messages;
    for (int code : {GraphOk, GraphNoInitGraph, GraphNotDetected, GraphInvalidDriver,
                     GraphInvalidMode, GraphError, -99}) {
        std::string message = GraphErrorMsg(code);
        EXPECT_FALSE(message.empty()) << code;
        messages.insert(message);
    }
    // The seven codes, the unknown -99 among them, must each have a message of their own; two
    // equal ones would shrink the set.
    EXPECT_EQ(messages.size(), 7u);
}

TEST_F(GraphicsTest, DetectionReportsTheTestScreensDriverAndMode) {
    // The fixture's screen is still open here: detection and the InitGraph after it must follow
    // the newly chosen test screen, whose largest coordinates are one less than its 720 by 348
    // size.
    UseTestScreen(TestScreen{720, 348, 1, HercMonoDriver, 0});
    std::int16_t driver = 0;
    std::int16_t mode = 0;
    DetectGraph(driver, mode);
    EXPECT_EQ(driver, HercMonoDriver);
    EXPECT_EQ(mode, 0);
    InitGraph(driver, mode, "");
    EXPECT_EQ(GraphResult(), GraphOk);
    EXPECT_EQ(GetMaxX(), 719);
    EXPECT_EQ(GetMaxY(), 347);
}

TEST_F(GraphicsTest, ThePictureScreenOpensWithoutAWindowWhetherOrNotADisplayIsThere) {
    CloseGraph();
    UseScreenSink(PictureSink);
    std::int16_t driver = 0;
    std::int16_t mode = 0;
    DetectGraph(driver, mode);
    EXPECT_EQ(driver, VgaDriver);
    EXPECT_EQ(mode, VgaHighMode);
    InitGraph(driver, mode, "");
    ASSERT_EQ(GraphResult(), GraphOk);
    EXPECT_FALSE(WindowIsOpen());
    EXPECT_EQ(GetMaxX(), 639);
    EXPECT_EQ(GetMaxY(), 479);
    EXPECT_EQ(GetMaxColor(), 15);
    SetColor(12);
    Line(0, 0, 3, 0);
    std::span<const std::uint8_t> pixels = ScreenPixels();
    ASSERT_EQ(pixels.size(), 640u * 480u);
    // The line includes both of its ends, so x from 0 to 3 makes four pixels. There is one byte
    // for each pixel, and the top row comes first from the left, so index 3 is (3,0) and index 4
    // is the first black one.
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 12), 4);
    EXPECT_EQ(pixels[3], 12);
    EXPECT_EQ(pixels[4], 0);
    CloseGraph();
    EXPECT_TRUE(ScreenPixels().empty());
}

// What a sink of the tests was asked to do, in order.
std::vector<std::string> sinkLog;

bool LogOpen(const std::uint8_t* picture, int width, int height, std::string&) {
    sinkLog.push_back("open " + std::to_string(width) + "x" + std::to_string(height) +
                      (picture != nullptr ? " picture" : " none"));
    return true;
}

// Returning false fails the opening, and the reason ends up in brackets within the text of
// GraphErrorMsg.
bool RefuseOpen(const std::uint8_t*, int, int, std::string& reason) {
    sinkLog.emplace_back("refused");
    reason = "no such place";
    return false;
}

void LogChanged() {
    sinkLog.emplace_back("changed");
}

void LogClose() {
    sinkLog.emplace_back("close");
}

void LogPresent() {
    sinkLog.emplace_back("present");
}

// Returning false makes an otherwise finished CloseGraph report GraphError, with this reason as
// its message.
bool FailedWhileOpen(std::string& reason) {
    reason = "the place went away";
    return false;
}

// A sink is opened with the screen's picture, told of every change, closed, and asked how
// it closed; a failure it reports is the close's error, and one at opening the open's.
TEST_F(GraphicsTest, ASinkIsOpenedToldOfChangesClosedAndAskedHowItClosed) {
    CloseGraph();
    // Static because the sink is kept by address, as the check of CurrentScreenSink shows, and
    // teardown still calls CloseGraph after the test's locals are gone. The same goes for the
    // refusing sink below.
    static const ScreenSink logging{.name = "log",
                                    .open = LogOpen,
                                    .changed = LogChanged,
                                    .present = LogPresent,
                                    .close = LogClose,
                                    .closedCleanly = FailedWhileOpen};
    UseScreenSink(logging, ScreenGeometry{320, 200, 15, VgaDriver, VgaHighMode});
    EXPECT_EQ(&CurrentScreenSink(), &logging);
    sinkLog.clear();
    PresentScreen(); // nothing open yet
    Open();
    SetColor(4);
    Line(1, 1, 5, 1);
    MoveTo(10, 10);
    OutText("7");
    PresentScreen();
    EXPECT_EQ(GetPixel(5, 1), 4);
    CloseGraph();
    PresentScreen();
    // Kept in a variable because a second GraphResult would return GraphOk. The message is asked
    // for after that reset, so the sink's reason has to outlast it.
    const int closed = GraphResult();
    EXPECT_EQ(closed, GraphError);
    EXPECT_EQ(GraphErrorMsg(closed), "the place went away");
    // PresentScreen is called three times but logged once: the calls before opening and after
    // closing do not reach the sink.
    EXPECT_EQ(sinkLog, (std::vector<std::string>{"open 320x200 picture", "changed", "changed",
                                                 "changed", "present", "close"}));

    static const ScreenSink refusing{.name = "refusing", .open = RefuseOpen, .close = LogClose};
    UseScreenSink(refusing);
    sinkLog.clear();
    std::int16_t driver = DetectDriver;
    std::int16_t mode = 0;
    InitGraph(driver, mode, "");
    const int opened = GraphResult();
    EXPECT_EQ(opened, GraphNotDetected);
    EXPECT_EQ(GraphErrorMsg(opened), "No screen to show graphics on (no such place)");
    EXPECT_TRUE(ScreenPixels().empty());
    CloseGraph(); // nothing open: the sink is not closed
    EXPECT_EQ(GraphResult(), GraphNoInitGraph);
    EXPECT_EQ(sinkLog, std::vector<std::string>{"refused"});
}

// An ellipse is the outline through the ends of its axes, with nothing inside it; an arc
// keeps only the part from its start angle to its end angle, counter-clockwise from the
// right, with y growing downwards on the screen.
TEST_F(GraphicsTest, EllipsesAndArcsDrawTheirOutlineOnly) {
    Open();
    SetColor(15);
    RecordGraphicsCalls(true);
    ClearRecordedGraphicsCalls();
    Ellipse(100, 50, 0, 360, 18, 9);
    EXPECT_EQ(RecordedGraphicsCalls(), std::vector<std::string>{"Ellipse(100,50,0,360,18,9)"});
    RecordGraphicsCalls(false);
    // The ends of the axes: 100 + 18 and 100 - 18 across, 50 - 9 and 50 + 9 down.
    for (auto [x, y] : {std::pair{118, 50}, {82, 50}, {100, 41}, {100, 59}}) {
        EXPECT_EQ(GetPixel(x, y), 15) << x << "," << y;
    }
    // The centre and a point inside must be dark, and so must the pixels one step beyond the
    // right, bottom and top ends.
    for (auto [x, y] : {std::pair{100, 50}, {119, 50}, {100, 60}, {110, 50}, {100, 40}}) {
        EXPECT_EQ(GetPixel(x, y), 0) << x << "," << y;
    }
    // Every pixel lit lies within half a pixel or so of the curve (x/18)^2 + (y/9)^2 = 1.
    int lit = 0;
    for (int y = 38; y <= 62; ++y) {
        for (int x = 78; x <= 122; ++x) {
            if (GetPixel(x, y) == 0) {
                continue;
            }
            ++lit;
            const double dx = (x - 100) / 18.0;
            const double dy = (y - 50) / 9.0;
            // The value is 1 on the curve. One row off at the top changes it by 1/9, about 0.11,
            // and one column off at the sides by 1/18, about 0.06, so 0.12 allows little more than
            // one row.
            EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), 1.0, 0.12) << x << "," << y;
        }
    }
    // A few scattered pixels on the curve would pass the distance check, so the number lit shows
    // that the outline was really drawn.
    EXPECT_GT(lit, 50);

    // The upper right quarter, and a flat ellipse that is a line.
    SetColor(4);
    Ellipse(300, 100, 0, 90, 20, 10);
    // Angle 0 is the right end and 90 the top, which is the smaller y: (320,100) and (300,90) are
    // lit, while the left and bottom ends stay dark.
    EXPECT_EQ(GetPixel(320, 100), 4);
    EXPECT_EQ(GetPixel(300, 90), 4);
    EXPECT_EQ(GetPixel(280, 100), 0);
    EXPECT_EQ(GetPixel(300, 110), 0);
    Ellipse(400, 200, 0, 360, 5, 0);
    for (int x = 395; x <= 405; ++x) {
        EXPECT_EQ(GetPixel(x, 200), 4) << x;
    }
    EXPECT_EQ(GetPixel(406, 200), 0);
}

TEST(StandardColoursTest, AreTheClassicSixteen) {
    // Black, the map's frame (light red), its warps (dark grey), an unscanned label (light
    // grey), the prompt (white), and brown, whose bright form is yellow.
    EXPECT_EQ(StandardColours[0], 0x000000u);
    // Red is the highest byte and blue the lowest.
    EXPECT_EQ(StandardColours[12], 0xFF5555u);
    EXPECT_EQ(StandardColours[8], 0x555555u);
    EXPECT_EQ(StandardColours[7], 0xAAAAAAu);
    EXPECT_EQ(StandardColours[15], 0xFFFFFFu);
    // Brown breaks the pattern of the dark colours: its green is 55 and not AA. Its bright form,
    // yellow, follows the pattern again.
    EXPECT_EQ(StandardColours[6], 0xAA5500u);
    EXPECT_EQ(StandardColours[14], 0xFFFF55u);
}

TEST_F(GraphicsTest, RegistersTheFiveBuiltInDriversUnlessToldToFail) {
    for (const GraphicsDriver* driver : {&AttDriverImage, &CgaDriverImage, &EgaVgaDriverImage,
                                         &HercDriverImage, &Pc3270DriverImage}) {
        // Success is zero or more and errors are negative, so the return value alone tells them
        // apart; GraphResult must agree with it.
        EXPECT_GE(RegisterBGIdriver(*driver), 0) << driver->name;
        EXPECT_EQ(GraphResult(), GraphOk);
    }
    GraphicsDriver unknown{"BOGUS"};
    EXPECT_EQ(RegisterBGIdriver(unknown), GraphInvalidDriver);
    EXPECT_EQ(GraphResult(), GraphInvalidDriver);

    // Only the driver of this name fails, as the CGA driver registering in between shows. The
    // failure stays until it is taken back below, and teardown has no call that does so.
    FailDriverRegistration("Herc", GraphError);
    EXPECT_EQ(RegisterBGIdriver(HercDriverImage), GraphError);
    EXPECT_EQ(GraphResult(), GraphError);
    EXPECT_GE(RegisterBGIdriver(CgaDriverImage), 0);
    FailDriverRegistration("", GraphOk);
    EXPECT_GE(RegisterBGIdriver(HercDriverImage), 0);
}

} // namespace
} // namespace zorbix
