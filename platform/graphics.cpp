/*
 * Draws lines, polygons and text as colour numbers into one screen buffer in memory, then tells
 * the window or terminal map showing that buffer that the picture changed. One state object is
 * shared by all operations: the buffer, the drawing settings, the display in use and the last
 * error. InitGraph prepares the buffer, opens the display and resets the settings, so colours,
 * fill, justification and position are chosen after it. A failure waits as a code until
 * GraphResult takes it. Test and picture screens follow the same drawing path with no display
 * opened.
 */
#include "platform/graphics.h"

#include "platform/font.h"
#include "platform/graphics_recorder.h"
#include "platform/graphics_testing.h"
#include "platform/software_screen.h"
#include "platform/terminal_map.h"
#include "platform/window.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace zorbix {

const GraphicsDriver AttDriverImage{"ATT"};
const GraphicsDriver CgaDriverImage{"CGA"};
const GraphicsDriver EgaVgaDriverImage{"EGAVGA"};
const GraphicsDriver HercDriverImage{"Herc"};
const GraphicsDriver Pc3270DriverImage{"PC3270"};

namespace {

// At most one of inWindow and inTerminal is true, and both stay false for a test or picture
// screen. testScreen and pictureScreen are never both set, because each function that sets one
// clears the other.
struct GraphicsState {
    int result = GraphOk;
    bool open = false;
    bool inWindow = false;
    bool inTerminal = false;                    // the terminal map shows the screen
    MapScreen screenChosen = MapScreen::Window; // where detection found the screen can show
    SoftwareScreen screen{640, 480, 15, {}};
    int colour = 15;
    int fillPattern = SolidFill;
    int fillColour = 15;
    int justifyHorizontal = LeftText;
    int justifyVertical = TopText;
    int x = 0;
    int y = 0;
    bool testScreen = false;
    bool pictureScreen = false;
    TestScreen test;
    std::string noScreenReason;
    std::string closeFailure; // why the window closed by itself
    std::string failingDriver;
    int failingCode = GraphOk;
};

GraphicsState graphics;

constexpr int WindowWidth = 640;
constexpr int WindowHeight = 480;
constexpr int WindowMaxColour = 15;

// Drawing only alters the buffer, so each drawing operation ends here to have the display updated.
// It does nothing when the screen lives in memory only.
void Changed() {
    if (graphics.inWindow) {
        WindowPictureChanged();
    }
    if (graphics.inTerminal) {
        TerminalMapPictureChanged();
    }
}

// Keeps only the newest code: a second failure before GraphResult is read replaces the first.
void Fail(int code) {
    graphics.result = code;
}

// The test and picture screens answer before any display is looked for, so they work without one.
// Otherwise the choice between window and terminal is kept in screenChosen, which InitGraph reads
// later.
void Detect(std::int16_t& driver, std::int16_t& mode) {
    if (graphics.testScreen) {
        driver = graphics.test.driver;
        mode = graphics.test.mode;
        return;
    }
    if (graphics.pictureScreen) {
        driver = VgaDriver;
        mode = VgaHighMode;
        return;
    }
    std::string reason;
    graphics.screenChosen = ChooseMapScreen(WindowAvailable, reason); // a window, or the terminal
    if (graphics.screenChosen == MapScreen::None) {
        graphics.noScreenReason = reason;
        driver = GraphNotDetected;
        mode = 0;
        Fail(GraphNotDetected);
        return;
    }
    driver = VgaDriver;
    mode = VgaHighMode;
}

// The display was given a pointer to the pixels when it opened, so it is closed before they are
// cleared. With nothing open this is harmless, which lets the functions that switch screens call
// it unconditionally.
void CloseScreen() {
    if (graphics.inWindow) {
        CloseWindow();
        graphics.inWindow = false;
    }
    if (graphics.inTerminal) {
        CloseTerminalMap();
        graphics.inTerminal = false;
    }
    graphics.open = false;
    graphics.screen.pixels.clear();
}

} // namespace

int RegisterBGIdriver(const GraphicsDriver& driver) {
    RecordAs("RegisterBGIdriver", driver.name);
    if (!graphics.failingDriver.empty() && driver.name == graphics.failingDriver) {
        Fail(graphics.failingCode);
        return graphics.failingCode;
    }
    // A driver is recognised by its address, not its name, so a copy of one of these objects is
    // refused. The index is the number returned: CgaDriverImage gives 1.
    const GraphicsDriver* builtIn[] = {&AttDriverImage, &CgaDriverImage, &EgaVgaDriverImage,
                                       &HercDriverImage, &Pc3270DriverImage};
    for (int i = 0; i < 5; ++i) {
        if (builtIn[i] == &driver) {
            return i;
        }
    }
    Fail(GraphInvalidDriver);
    return GraphInvalidDriver;
}

// Reading takes the code away, so a caller that needs it twice, to test it and to pass it to
// GraphErrorMsg, must keep it in a variable.
int GraphResult() {
    Record("GraphResult");
    int result = graphics.result;
    graphics.result = GraphOk;
    return result;
}

std::string GraphErrorMsg(int code) {
    Record("GraphErrorMsg", code);
    switch (code) {
    case GraphOk:
        return "No error";
    case GraphNoInitGraph:
        return "Graphics screen not open";
    case GraphNotDetected:
        if (graphics.noScreenReason.empty()) {
            return "No screen to show graphics on";
        }
        return "No screen to show graphics on (" + graphics.noScreenReason + ")";
    case GraphInvalidDriver:
        return "Invalid graphics driver";
    case GraphInvalidMode:
        return "Invalid graphics mode for the driver";
    case GraphError:
        // The text comes from the latest CloseGraph that found the window had not closed cleanly;
        // the next CloseGraph on an open screen clears it.
        if (!graphics.closeFailure.empty()) {
            return graphics.closeFailure;
        }
        return "Graphics error " + std::to_string(code);
    default:
        return "Graphics error " + std::to_string(code);
    }
}

void DetectGraph(std::int16_t& driver, std::int16_t& mode) {
    Record("DetectGraph");
    Detect(driver, mode);
}

void InitGraph(std::int16_t& driver, std::int16_t& mode, std::string_view path) {
    // Recorded before anything else, since detection and failures overwrite driver and mode. The
    // check avoids building the text when nobody records.
    if (GraphicsRecorderOn()) {
        RecordAs("InitGraph", std::to_string(driver) + "," + std::to_string(mode) + ",\"" +
                                  std::string(path) + "\"");
    }
    // The code also lands in the caller's driver variable. A retry must set it back to
    // DetectDriver: passing the -2 left by a failed detection fails again at the check for
    // negative drivers.
    auto failWith = [&driver](int code) {
        Fail(code);
        driver = static_cast<std::int16_t>(code);
    };
    if (graphics.open) {
        CloseScreen();
    }
    if (driver == DetectDriver) {
        Detect(driver, mode);
    }
    if (driver < 0) {
        failWith(GraphNotDetected);
        return;
    }
    // A test screen brings its own size and colours and can be told to fail with openError; its
    // driver and mode are not compared with the VGA pair.
    if (graphics.testScreen) {
        if (graphics.test.openError < 0) {
            failWith(graphics.test.openError);
            return;
        }
        graphics.screen.width = graphics.test.width;
        graphics.screen.height = graphics.test.height;
        graphics.screen.maxColour = graphics.test.maxColour;
    } else {
        if (driver != VgaDriver) {
            failWith(GraphInvalidDriver);
            return;
        }
        if (mode != VgaHighMode) {
            failWith(GraphInvalidMode);
            return;
        }
        graphics.screen.width = WindowWidth;
        graphics.screen.height = WindowHeight;
        graphics.screen.maxColour = WindowMaxColour;
    }
    // Comes after the size is settled and before the display opens, because the display receives
    // the address of these pixels.
    ClearScreen(graphics.screen, graphics.screen.width, graphics.screen.height,
                graphics.screen.maxColour);
    if (!graphics.testScreen && !graphics.pictureScreen) {
        std::string reason;
        // With an explicit driver no detection runs here, so the choice of the last detection
        // applies, or the window if there was none.
        const bool inTerminal = graphics.screenChosen == MapScreen::Terminal;
        if (!(inTerminal ? OpenTerminalMap : OpenWindow)(graphics.screen.pixels.data(),
                                                         graphics.screen.width,
                                                         graphics.screen.height, reason)) {
            graphics.noScreenReason = reason;
            graphics.screen.pixels.clear();
            failWith(GraphNotDetected);
            return;
        }
        graphics.inTerminal = inTerminal;
        graphics.inWindow = !inTerminal;
    }
    // Reached only once everything has succeeded; every failure above returns with the screen
    // marked as closed.
    graphics.open = true;
    graphics.colour = graphics.screen.maxColour;
    graphics.fillPattern = SolidFill;
    graphics.fillColour = graphics.screen.maxColour;
    graphics.justifyHorizontal = LeftText;
    graphics.justifyVertical = TopText;
    graphics.x = 0;
    graphics.y = 0;
    Changed();
}

void CloseGraph() {
    Record("CloseGraph");
    if (!graphics.open) {
        Fail(GraphNoInitGraph);
        return;
    }
    CloseScreen();
    graphics.closeFailure.clear();
    // Asked after the screen is closed; the reason it fills in becomes the message for GraphError.
    if (!WindowClosedCleanly(graphics.closeFailure)) {
        Fail(GraphError);
    }
}

// The size is set even while no screen is open, so this answers before InitGraph too: 639 for a
// width of 640.
int GetMaxX() {
    Record("GetMaxX");
    return graphics.screen.width - 1;
}

int GetMaxY() {
    Record("GetMaxY");
    return graphics.screen.height - 1;
}

int GetMaxColor() {
    Record("GetMaxColor");
    return graphics.screen.maxColour;
}

void SetColor(int colour) {
    Record("SetColor", colour);
    graphics.colour = colour;
}

int GetColor() {
    Record("GetColor");
    return graphics.colour;
}

void SetFillStyle(int pattern, int colour) {
    Record("SetFillStyle", pattern, colour);
    graphics.fillPattern = pattern;
    graphics.fillColour = colour;
}

// Values are stored unchecked; OutText treats any horizontal value but left and centre as right,
// and any vertical value but top and centre as bottom.
void SetTextJustify(int horizontal, int vertical) {
    Record("SetTextJustify", horizontal, vertical);
    graphics.justifyHorizontal = horizontal;
    graphics.justifyVertical = vertical;
}

// Only OutText starts from this position; Line, Rectangle and FillPoly take their own coordinates
// and leave it alone.
void MoveTo(int x, int y) {
    Record("MoveTo", x, y);
    graphics.x = x;
    graphics.y = y;
}

void Line(int x1, int y1, int x2, int y2) {
    Record("Line", x1, y1, x2, y2);
    DrawLine(graphics.screen, x1, y1, x2, y2, graphics.colour);
    Changed();
}

// The four sides run corner to corner in a ring, so the corners may be given in either order. The
// display is told once, after the last side.
void Rectangle(int x1, int y1, int x2, int y2) {
    Record("Rectangle", x1, y1, x2, y2);
    DrawLine(graphics.screen, x1, y1, x2, y1, graphics.colour);
    DrawLine(graphics.screen, x2, y1, x2, y2, graphics.colour);
    DrawLine(graphics.screen, x2, y2, x1, y2, graphics.colour);
    DrawLine(graphics.screen, x1, y2, x1, y1, graphics.colour);
    Changed();
}

void FillPoly(int numberOfPoints, const PointType* points) {
    if (GraphicsRecorderOn()) {
        std::string arguments = std::to_string(numberOfPoints);
        for (int i = 0; points != nullptr && i < numberOfPoints; ++i) {
            arguments += "," + std::to_string(points[i].x) + "," + std::to_string(points[i].y);
        }
        RecordAs("FillPoly", arguments);
    }
    if (numberOfPoints <= 0 || points == nullptr) {
        return;
    }
    // Fewer than three points enclose no area, so only the outline is drawn.
    if (numberOfPoints >= 3) {
        // The empty pattern fills with the background, black.
        FillPolygon(graphics.screen, numberOfPoints, points,
                    graphics.fillPattern == 0 ? 0 : graphics.fillColour);
    }
    for (int i = 0; i < numberOfPoints; ++i) {
        const PointType& a = points[i];
        // The remainder joins the last point to the first: with 4 points, i = 3 gives point 0. A
        // single point is joined to itself.
        const PointType& b = points[(i + 1) % numberOfPoints];
        DrawLine(graphics.screen, a.x, a.y, b.x, b.y, graphics.colour);
    }
    Changed();
}

void OutText(std::string_view text) {
    RecordText("OutText", text);
    // Three characters of 8 pixels are 24 wide. At x = 320 they start at 320 with left
    // justification, at 308 centred and at 296 otherwise.
    const int width = static_cast<int>(text.size()) * GlyphSize;
    int left = graphics.x;
    if (graphics.justifyHorizontal == CenterText) {
        left -= width / 2;
    } else if (graphics.justifyHorizontal != LeftText) {
        left -= width;
    }
    int top = graphics.y;
    if (graphics.justifyVertical == CenterText) {
        top -= GlyphSize / 2;
    } else if (graphics.justifyVertical != TopText) {
        // Puts the last row of the glyphs on y itself: for y = 100 the text covers rows 93 to 100.
        top -= GlyphSize - 1;
    }
    DrawText(graphics.screen, left, top, text, graphics.colour);
    if (graphics.justifyHorizontal == LeftText) {
        graphics.x += width;
    }
    Changed();
}

int GetPixel(int x, int y) {
    Record("GetPixel", x, y);
    return graphics.open ? PixelAt(graphics.screen, x, y) : 0;
}

// A view of the live buffer, not a copy: later drawing shows through it, and it must not be used
// once the screen is closed or opened again.
std::span<const std::uint8_t> ScreenPixels() {
    return graphics.open ? std::span<const std::uint8_t>(graphics.screen.pixels)
                         : std::span<const std::uint8_t>();
}

void UsePictureScreen() {
    // Must come before the flag is set, since it clears pictureScreen; it also closes any open
    // screen and restores the 640 x 480 size.
    UseWindowScreen();
    graphics.pictureScreen = true;
}

// Sets the size at once, so GetMaxX, GetMaxY and GetMaxColor give the test values even before
// InitGraph.
void UseTestScreen(const TestScreen& screen) {
    CloseScreen();
    graphics.testScreen = true;
    graphics.pictureScreen = false;
    graphics.test = screen;
    graphics.screen.width = screen.width;
    graphics.screen.height = screen.height;
    graphics.screen.maxColour = screen.maxColour;
    graphics.result = GraphOk;
}

void UseWindowScreen() {
    CloseScreen();
    graphics.testScreen = false;
    graphics.pictureScreen = false;
    graphics.screen.width = WindowWidth;
    graphics.screen.height = WindowHeight;
    graphics.screen.maxColour = WindowMaxColour;
    graphics.result = GraphOk;
}

// Makes RegisterBGIdriver return code for the driver of this name. A code of 0 or more ends that
// by emptying the name; switching screens does not.
void FailDriverRegistration(std::string_view name, int code) {
    graphics.failingDriver = code < 0 ? std::string(name) : std::string();
    graphics.failingCode = code;
}

} // namespace zorbix
