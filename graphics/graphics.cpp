/*
 * Keeps one global screen of colour numbers and turns drawing calls into changes of its pixels,
 * which a sink then shows. UseScreenSink sets the sink and the size, InitGraph opens the screen,
 * and the drawing calls write pixels and tell the sink that the picture changed; PresentScreen,
 * hooked in before the console waits, lets the sink show it. Colour, fill style, justification and
 * position live in the same state and are set back by a successful InitGraph. Most operations do
 * not return their errors but leave a code in the state for GraphResult. With no screen open the
 * drawing calls touch no pixels.
 */
#include "graphics/graphics.h"

#include "graphics/font.h"
#include "graphics/graphics_recorder.h"
#include "graphics/graphics_testing.h"
#include "graphics/sixel_picture.h"
#include "graphics/software_screen.h"
#include "graphics/window.h"
#include "system/wait.h"
#include "terminal/terminal_screen.h"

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

const ScreenSink WindowSink{.name = "window",
                            .shown = true,
                            .open = OpenWindow,
                            .changed = WindowPictureChanged,
                            .present = WindowPresent,
                            .close = CloseWindow,
                            .closedCleanly = WindowClosedCleanly};
const ScreenSink TerminalSink{.name = "terminal",
                              .shown = true,
                              .open = OpenSixelPicture,
                              .changed = SixelPictureChanged,
                              .present = PresentSixelPicture,
                              .close = CloseSixelPicture};
// With shown left false, Detect skips the search for a display and answers from the geometry; the
// operations left out are null and are tested before they are called.
const ScreenSink PictureSink{.name = "picture"};
const ScreenSink MemorySink{.name = "memory"};

namespace {

struct GraphicsState {
    int result = GraphOk;
    bool open = false;
    const ScreenSink* sink = &WindowSink; // where the screen goes
    ScreenGeometry geometry;              // of the screens the sink opens
    int failingOpen = GraphOk;            // a test's screen that cannot open
    // Starts with a size but no pixels: GetMaxX and GetMaxY answer before the first InitGraph,
    // while Rasterised stays false.
    SoftwareScreen screen{640, 480, 15, {}};
    int colour = 15;
    int fillPattern = SolidFill;
    int fillColour = 15;
    int justifyHorizontal = LeftText;
    int justifyVertical = TopText;
    int x = 0;
    int y = 0;
    // Set when detection or the sink's open fails; GraphErrorMsg adds it in brackets for
    // GraphNotDetected.
    std::string noScreenReason;
    std::string closeFailure; // why the sink closed by itself
    std::string failingDriver;
    int failingCode = GraphOk;
};

GraphicsState graphics;

void Changed() {
    if (graphics.open && graphics.sink->changed != nullptr) {
        graphics.sink->changed();
    }
}

// Whether the screen holds pixels to draw into.
bool Rasterised() {
    return !graphics.screen.pixels.empty();
}

// Only the latest code is kept: a second failure before GraphResult is read replaces the first.
void Fail(int code) {
    graphics.result = code;
}

// For a shown sink this first looks for a place that can show the screen and makes it the current
// sink. When there is none, the driver becomes GraphNotDetected, the reason is kept for
// GraphErrorMsg and the sink stays as it was.
void Detect(std::int16_t& driver, std::int16_t& mode) {
    if (graphics.sink->shown) {
        std::string reason;
        const ScreenSink* chosen = ChooseShownSink(WindowAvailable, reason);
        if (chosen == nullptr) {
            graphics.noScreenReason = reason;
            driver = GraphNotDetected;
            mode = 0;
            Fail(GraphNotDetected);
            return;
        }
        graphics.sink = chosen;
    }
    driver = graphics.geometry.driver;
    mode = graphics.geometry.mode;
}

// The sink closes before the pixels go, since it was given their address when it opened. Width,
// height and maxColour are kept, so GetMaxX still answers after a close.
void CloseScreen() {
    if (graphics.open && graphics.sink->close != nullptr) {
        graphics.sink->close();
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
    // A driver is known by its address here, not by its name: EgaVgaDriverImage itself gives 2,
    // while a copy of it would be refused.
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
        // The words the sink gave in CloseGraph stand in for the bare code until a later
        // CloseGraph clears them.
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
    // Recorded before detection, so the record shows the driver and mode as the caller passed
    // them. Testing the flag first spares building the text while recording is off.
    if (GraphicsRecorderOn()) {
        RecordAs("InitGraph", std::to_string(driver) + "," + std::to_string(mode) + ",\"" +
                                  std::string(path) + "\"");
    }
    auto failWith = [&driver](int code) {
        Fail(code);
        driver = static_cast<std::int16_t>(code);
    };
    // This must come before Detect, which may switch the sink: the close has to reach the sink
    // that was opened.
    if (graphics.open) {
        CloseScreen();
    }
    if (driver == DetectDriver) {
        Detect(driver, mode);
    }
    // Covers a detection that failed just now as well as a caller passing on the error code of an
    // earlier DetectGraph.
    if (driver < 0) {
        failWith(GraphNotDetected);
        return;
    }
    const ScreenGeometry& geometry = graphics.geometry;
    if (graphics.failingOpen < 0) {
        failWith(graphics.failingOpen);
        return;
    }
    // Driver and mode must match the geometry exactly unless it opens any mode. With the default
    // geometry, driver 9 and mode 2 pass, driver 4 gives GraphInvalidDriver, and driver 9 with
    // mode 1 gives GraphInvalidMode.
    if (!geometry.opensAnyMode && driver != geometry.driver) {
        failWith(GraphInvalidDriver);
        return;
    }
    if (!geometry.opensAnyMode && mode != geometry.mode) {
        failWith(GraphInvalidMode);
        return;
    }
    ClearScreen(graphics.screen, geometry.width, geometry.height, geometry.maxColour);
    std::string reason;
    // The sink receives the address of the pixels, so the vector must not be resized until the
    // screen closes. A sink without an open operation counts as opened.
    if (graphics.sink->open != nullptr &&
        !graphics.sink->open(graphics.screen.pixels.data(), graphics.screen.width,
                             graphics.screen.height, reason)) {
        graphics.noScreenReason = reason;
        // Emptied again so that Rasterised stays false and later drawing calls leave alone a
        // screen the sink did not take.
        graphics.screen.pixels.clear();
        failWith(GraphNotDetected);
        return;
    }
    // Whatever the sink, the console shows the screen before each wait through this one hook.
    AddBeforeWaitHook(PresentScreen);
    // Must be set before the call of Changed below, which does nothing while no screen is open;
    // that call announces the cleared picture to the sink.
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

// The sink is asked whether it closed cleanly only after its close has run. A failure it reports
// becomes GraphError, with its reason kept for GraphErrorMsg.
void CloseGraph() {
    Record("CloseGraph");
    if (!graphics.open) {
        Fail(GraphNoInitGraph);
        return;
    }
    const ScreenSink& sink = *graphics.sink;
    CloseScreen();
    graphics.closeFailure.clear();
    if (sink.closedCleanly != nullptr && !sink.closedCleanly(graphics.closeFailure)) {
        Fail(GraphError);
    }
}

// The last column, not the width: 639 for a screen 640 pixels wide.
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

void SetTextJustify(int horizontal, int vertical) {
    Record("SetTextJustify", horizontal, vertical);
    graphics.justifyHorizontal = horizontal;
    graphics.justifyVertical = vertical;
}

void MoveTo(int x, int y) {
    Record("MoveTo", x, y);
    graphics.x = x;
    graphics.y = y;
}

void Line(int x1, int y1, int x2, int y2) {
    Record("Line", x1, y1, x2, y2);
    if (Rasterised()) {
        DrawLine(graphics.screen, x1, y1, x2, y2, graphics.colour);
    }
    Changed();
}

void Rectangle(int x1, int y1, int x2, int y2) {
    Record("Rectangle", x1, y1, x2, y2);
    if (Rasterised()) {
        // Each side starts at the corner where the one before ended, going round from x1, y1 and
        // back to it.
        DrawLine(graphics.screen, x1, y1, x2, y1, graphics.colour);
        DrawLine(graphics.screen, x2, y1, x2, y2, graphics.colour);
        DrawLine(graphics.screen, x2, y2, x1, y2, graphics.colour);
        DrawLine(graphics.screen, x1, y2, x1, y1, graphics.colour);
    }
    Changed();
}

void FillPoly(int numberOfPoints, const PointType* points) {
    // A list of points can need more numbers than a RecordedCall holds, so the arguments are
    // written out as text.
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
    // The empty pattern fills with the background, black.
    const int fill = numberOfPoints < 3 ? -1 : graphics.fillPattern == 0 ? 0 : graphics.fillColour;
    // Fewer than three points give -1, which skips the fill and leaves the outline alone. Patterns
    // other than 0 are not told apart: they all use fillColour.
    if (fill >= 0 && Rasterised()) {
        FillPolygon(graphics.screen, numberOfPoints, points, fill);
    }
    // The remainder closes the outline: with four points, i = 3 joins point 3 to point 0. It is
    // drawn after the fill so that the fill cannot cover it.
    for (int i = 0; i < numberOfPoints && Rasterised(); ++i) {
        const PointType& a = points[i];
        const PointType& b = points[(i + 1) % numberOfPoints];
        DrawLine(graphics.screen, a.x, a.y, b.x, b.y, graphics.colour);
    }
    Changed();
}

void Ellipse(int x, int y, int startAngle, int endAngle, int xRadius, int yRadius) {
    // Six numbers are more than the four a RecordedCall has room for, so they are kept as text.
    if (GraphicsRecorderOn()) {
        RecordAs("Ellipse", std::to_string(x) + "," + std::to_string(y) + "," +
                                std::to_string(startAngle) + "," + std::to_string(endAngle) + "," +
                                std::to_string(xRadius) + "," + std::to_string(yRadius));
    }
    if (Rasterised()) {
        DrawEllipse(graphics.screen, x, y, startAngle, endAngle, xRadius, yRadius, graphics.colour);
    }
    Changed();
}

// Works out the top left corner from the current position. At x 100, four characters are 32 pixels
// wide: centred they start at 84, and with a justification other than left or centre at 68. At y
// 50 the top is 50 for TopText, 46 when centred and 43 otherwise, which puts the last of the 8
// rows on y 50.
void OutText(std::string_view text) {
    RecordText("OutText", text);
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
        top -= GlyphSize - 1;
    }
    if (Rasterised()) {
        DrawText(graphics.screen, left, top, text, graphics.colour);
    }
    // The position moves even when no screen is open: four characters written at x 100 leave it at
    // 132.
    if (graphics.justifyHorizontal == LeftText) {
        graphics.x += width;
    }
    Changed();
}

int GetPixel(int x, int y) {
    Record("GetPixel", x, y);
    return graphics.open ? PixelAt(graphics.screen, x, y) : 0;
}

// A view of the live pixels, not a copy: it must not be used after the screen is closed or opened
// anew.
std::span<const std::uint8_t> ScreenPixels() {
    return graphics.open ? std::span<const std::uint8_t>(graphics.screen.pixels)
                         : std::span<const std::uint8_t>();
}

void UseScreenSink(const ScreenSink& sink, const ScreenGeometry& geometry) {
    // Closing comes first because CloseScreen works on the current sink, and the old one must get
    // the close.
    CloseScreen();
    graphics.sink = &sink;
    graphics.geometry = geometry;
    graphics.failingOpen = GraphOk;
    // Set already here, so that GetMaxX, GetMaxY and GetMaxColor answer for the new geometry
    // before InitGraph runs.
    graphics.screen.width = geometry.width;
    graphics.screen.height = geometry.height;
    graphics.screen.maxColour = geometry.maxColour;
    graphics.result = GraphOk;
}

const ScreenSink& CurrentScreenSink() {
    return *graphics.sink;
}

void SetScreenTitle(std::string_view title) {
    SetWindowTitle(title);
}

void ShowConsoleTextBesideScreen(bool shown) {
    LeaveTerminalRowsForText(shown);
}

void PresentScreen() {
    if (graphics.open && graphics.sink->present != nullptr) {
        graphics.sink->present();
    }
}

void UseTestScreen(const TestScreen& screen) {
    UseScreenSink(MemorySink, ScreenGeometry{screen.width, screen.height, screen.maxColour,
                                             screen.driver, screen.mode, true});
    // Set after UseScreenSink, which puts it back to GraphOk.
    graphics.failingOpen = screen.openError;
}

// The window is tried before the terminal. When ZORBIX_MAP is unset or holds an unknown word both
// are tried; "window" or "terminal" limits the search to that one, and "none" ends it at once.
const ScreenSink* ChooseShownSink(bool (*windowAvailable)(std::string& reason),
                                  std::string& reason) {
    const char* chosen = std::getenv("ZORBIX_MAP");
    const std::string_view choice = chosen != nullptr ? chosen : "";
    if (choice == "none") {
        reason = "ZORBIX_MAP is none";
        return nullptr;
    }
    const bool tryWindow = choice != "terminal";
    const bool tryTerminal = choice != "window";
    std::string windowReason;
    if (tryWindow && windowAvailable(windowReason)) {
        return &WindowSink;
    }
    std::string terminalReason;
    if (tryTerminal && !ConsoleOnTerminal()) {
        // Over a pipe nothing is asked; the window's reason alone says why, as it always did.
        if (!tryWindow) {
            terminalReason = "the console is not a terminal";
        }
    } else if (tryTerminal && SixelPictureAvailable(terminalReason)) {
        return &TerminalSink;
    }
    // A window that fails with A and a terminal that fails with B give "A; B"; a place that was
    // not tried adds nothing.
    reason = windowReason;
    if (!windowReason.empty() && !terminalReason.empty()) {
        reason += "; ";
    }
    reason += terminalReason;
    return nullptr;
}

// A code of 0 or more clears the name, which ends the forced failure.
void FailDriverRegistration(std::string_view name, int code) {
    graphics.failingDriver = code < 0 ? std::string(name) : std::string();
    graphics.failingCode = code;
}

} // namespace zorbix
