#include "platform/graphics.h"

#include "platform/font.h"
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

struct GraphicsState {
    int result = GraphOk;
    bool open = false;
    bool inWindow = false;
    bool inTerminal = false;                    // the terminal map shows the screen
    MapScreen screenChosen = MapScreen::Window; // where detection found the screen can show
    int width = 640;
    int height = 480;
    int maxColour = 15;
    std::vector<std::uint8_t> pixels;
    int colour = 15;
    int fillPattern = SolidFill;
    int fillColour = 15;
    int justifyHorizontal = LeftText;
    int justifyVertical = TopText;
    int x = 0;
    int y = 0;
    bool testScreen = false;
    TestScreen test;
    std::string noScreenReason;
    std::string closeFailure; // why the window closed by itself
    std::string failingDriver;
    int failingCode = GraphOk;
    bool recording = false;
    std::vector<std::string> calls;
};

GraphicsState graphics;

constexpr int WindowWidth = 640;
constexpr int WindowHeight = 480;
constexpr int WindowMaxColour = 15;

template <typename... Numbers> void Record(std::string_view name, Numbers... numbers) {
    if (!graphics.recording) {
        return;
    }
    std::string call(name);
    call += '(';
    bool first = true;
    ((call += (first ? "" : ","), call += std::to_string(numbers), first = false), ...);
    call += ')';
    graphics.calls.push_back(std::move(call));
}

// A call whose arguments are already written out.
void RecordAs(std::string_view name, std::string_view arguments) {
    if (graphics.recording) {
        graphics.calls.push_back(std::string(name) + "(" + std::string(arguments) + ")");
    }
}

void RecordText(std::string_view name, std::string_view text) {
    if (graphics.recording) {
        RecordAs(name, "\"" + std::string(text) + "\"");
    }
}

void Changed() {
    if (graphics.inWindow) {
        WindowPictureChanged();
    }
    if (graphics.inTerminal) {
        TerminalMapPictureChanged();
    }
}

void PutPixel(int x, int y, int colour) {
    if (x < 0 || y < 0 || x >= graphics.width || y >= graphics.height || !graphics.open) {
        return;
    }
    graphics.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(graphics.width) +
                    static_cast<std::size_t>(x)] =
        static_cast<std::uint8_t>(colour & graphics.maxColour);
}

// Ends further out than this are first brought in along the line, so that the stepping
// arithmetic below cannot overflow; no screen comes near it.
constexpr double FarOut = 1 << 24;

bool BringIn(int& x1, int& y1, int& x2, int& y2) {
    double t0 = 0.0;
    double t1 = 1.0;
    const double dx = static_cast<double>(x2) - x1;
    const double dy = static_cast<double>(y2) - y1;
    // Liang-Barsky against the square of side 2 FarOut.
    const double p[] = {-dx, dx, -dy, dy};
    const double q[] = {x1 + FarOut, FarOut - x1, y1 + FarOut, FarOut - y1};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0) {
                return false;
            }
            continue;
        }
        double t = q[i] / p[i];
        if (p[i] < 0.0) {
            t0 = std::max(t0, t);
        } else {
            t1 = std::min(t1, t);
        }
    }
    if (t0 > t1) {
        return false;
    }
    const double startX = x1;
    const double startY = y1;
    x1 = static_cast<int>(std::lround(startX + t0 * dx));
    y1 = static_cast<int>(std::lround(startY + t0 * dy));
    x2 = static_cast<int>(std::lround(startX + t1 * dx));
    y2 = static_cast<int>(std::lround(startY + t1 * dy));
    return true;
}

// The pixels of a line from a to b: each step along the longer axis takes the nearest pixel
// on the other (Bresenham's error term). Only the steps whose main coordinate lies on the
// screen are walked, so a line running far off the screen costs no more than one across it.
void DrawLine(int x1, int y1, int x2, int y2, int colour) {
    auto far = [](int value) { return value > FarOut || value < -FarOut; };
    if ((far(x1) || far(y1) || far(x2) || far(y2)) && !BringIn(x1, y1, x2, y2)) {
        return;
    }
    const long long dx = static_cast<long long>(x2) - x1;
    const long long dy = static_cast<long long>(y2) - y1;
    const bool alongX = std::llabs(dx) >= std::llabs(dy);
    const long long major = alongX ? std::llabs(dx) : std::llabs(dy);
    const long long minor = alongX ? std::llabs(dy) : std::llabs(dx);
    const long long majorStart = alongX ? x1 : y1;
    const long long minorStart = alongX ? y1 : x1;
    const int majorStep = (alongX ? dx : dy) < 0 ? -1 : 1;
    const int minorStep = (alongX ? dy : dx) < 0 ? -1 : 1;
    const long long majorLimit = (alongX ? graphics.width : graphics.height) - 1;

    // Steps i of 0..major whose main coordinate majorStart + majorStep * i is on the screen.
    long long first = 0;
    long long last = major;
    if (majorStep > 0) {
        first = std::max(first, -majorStart);
        last = std::min(last, majorLimit - majorStart);
    } else {
        first = std::max(first, majorStart - majorLimit);
        last = std::min(last, majorStart);
    }
    if (first > last) {
        return;
    }
    // The minor offset after i steps is floor((2 i minor + major) / (2 major)); the error
    // term carries the remainder from step to step.
    const long long twiceMajor = 2 * major;
    long long offset = 0;
    long long error = major;
    if (major > 0) {
        long long numerator = 2 * first * minor + major;
        offset = numerator / twiceMajor;
        error = numerator % twiceMajor;
    }
    for (long long i = first; i <= last; ++i) {
        long long along = majorStart + majorStep * i;
        long long across = minorStart + minorStep * offset;
        // Both lie between the ends' coordinates, so they fit an int.
        int along32 = static_cast<int>(along);
        int across32 = static_cast<int>(across);
        PutPixel(alongX ? along32 : across32, alongX ? across32 : along32, colour);
        error += 2 * minor;
        if (error >= twiceMajor) {
            error -= twiceMajor;
            ++offset;
        }
    }
}

// Rows are sampled at whole coordinates with each edge taken as half open at its lower end,
// so that a box's fill and its outline together cover it once.
void FillPolygon(int count, const PointType* points, int colour) {
    int top = points[0].y;
    int bottom = points[0].y;
    for (int i = 1; i < count; ++i) {
        top = std::min(top, points[i].y);
        bottom = std::max(bottom, points[i].y);
    }
    top = std::max(top, 0);
    bottom = std::min(bottom, graphics.height - 1);
    std::vector<double> crossings;
    for (int row = top; row <= bottom; ++row) {
        crossings.clear();
        for (int i = 0; i < count; ++i) {
            const PointType& a = points[i];
            const PointType& b = points[(i + 1) % count];
            if ((a.y <= row && row < b.y) || (b.y <= row && row < a.y)) {
                crossings.push_back(a.x + static_cast<double>(row - a.y) * (b.x - a.x) /
                                              static_cast<double>(b.y - a.y));
            }
        }
        std::sort(crossings.begin(), crossings.end());
        for (std::size_t i = 0; i + 1 < crossings.size(); i += 2) {
            double from = std::max(std::ceil(crossings[i]), 0.0);
            double to = std::min(std::floor(crossings[i + 1]), graphics.width - 1.0);
            for (int x = static_cast<int>(from); x <= static_cast<int>(to); ++x) {
                PutPixel(x, row, colour);
            }
        }
    }
}

void DrawText(int left, int top, std::string_view text, int colour) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const Glyph& glyph = GlyphOf(text[i]);
        int cellLeft = left + static_cast<int>(i) * GlyphSize;
        for (int row = 0; row < GlyphSize; ++row) {
            for (int column = 0; column < GlyphSize; ++column) {
                if ((glyph[static_cast<std::size_t>(row)] & (0x80 >> column)) != 0) {
                    PutPixel(cellLeft + column, top + row, colour);
                }
            }
        }
    }
}

void Fail(int code) {
    graphics.result = code;
}

void Detect(std::int16_t& driver, std::int16_t& mode) {
    if (graphics.testScreen) {
        driver = graphics.test.driver;
        mode = graphics.test.mode;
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
    graphics.pixels.clear();
}

} // namespace

int RegisterBGIdriver(const GraphicsDriver& driver) {
    RecordAs("RegisterBGIdriver", driver.name);
    if (!graphics.failingDriver.empty() && driver.name == graphics.failingDriver) {
        Fail(graphics.failingCode);
        return graphics.failingCode;
    }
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
    RecordAs("InitGraph", std::to_string(driver) + "," + std::to_string(mode) + ",\"" +
                              std::string(path) + "\"");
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
    if (graphics.testScreen) {
        if (graphics.test.openError < 0) {
            failWith(graphics.test.openError);
            return;
        }
        graphics.width = graphics.test.width;
        graphics.height = graphics.test.height;
        graphics.maxColour = graphics.test.maxColour;
    } else {
        if (driver != VgaDriver) {
            failWith(GraphInvalidDriver);
            return;
        }
        if (mode != VgaHighMode) {
            failWith(GraphInvalidMode);
            return;
        }
        graphics.width = WindowWidth;
        graphics.height = WindowHeight;
        graphics.maxColour = WindowMaxColour;
    }
    graphics.pixels.assign(
        static_cast<std::size_t>(graphics.width) * static_cast<std::size_t>(graphics.height), 0);
    if (!graphics.testScreen) {
        std::string reason;
        const bool inTerminal = graphics.screenChosen == MapScreen::Terminal;
        if (!(inTerminal ? OpenTerminalMap : OpenWindow)(graphics.pixels.data(), graphics.width,
                                                         graphics.height, reason)) {
            graphics.noScreenReason = reason;
            graphics.pixels.clear();
            failWith(GraphNotDetected);
            return;
        }
        graphics.inTerminal = inTerminal;
        graphics.inWindow = !inTerminal;
    }
    graphics.open = true;
    graphics.colour = graphics.maxColour;
    graphics.fillPattern = SolidFill;
    graphics.fillColour = graphics.maxColour;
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
    if (!WindowClosedCleanly(graphics.closeFailure)) {
        Fail(GraphError);
    }
}

int GetMaxX() {
    Record("GetMaxX");
    return graphics.width - 1;
}

int GetMaxY() {
    Record("GetMaxY");
    return graphics.height - 1;
}

int GetMaxColor() {
    Record("GetMaxColor");
    return graphics.maxColour;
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
    DrawLine(x1, y1, x2, y2, graphics.colour);
    Changed();
}

void Rectangle(int x1, int y1, int x2, int y2) {
    Record("Rectangle", x1, y1, x2, y2);
    DrawLine(x1, y1, x2, y1, graphics.colour);
    DrawLine(x2, y1, x2, y2, graphics.colour);
    DrawLine(x2, y2, x1, y2, graphics.colour);
    DrawLine(x1, y2, x1, y1, graphics.colour);
    Changed();
}

void FillPoly(int numberOfPoints, const PointType* points) {
    if (graphics.recording) {
        std::string call = "FillPoly(" + std::to_string(numberOfPoints);
        for (int i = 0; points != nullptr && i < numberOfPoints; ++i) {
            call += "," + std::to_string(points[i].x) + "," + std::to_string(points[i].y);
        }
        graphics.calls.push_back(call + ")");
    }
    if (numberOfPoints <= 0 || points == nullptr) {
        return;
    }
    if (numberOfPoints >= 3) {
        // The empty pattern fills with the background, black.
        FillPolygon(numberOfPoints, points, graphics.fillPattern == 0 ? 0 : graphics.fillColour);
    }
    for (int i = 0; i < numberOfPoints; ++i) {
        const PointType& a = points[i];
        const PointType& b = points[(i + 1) % numberOfPoints];
        DrawLine(a.x, a.y, b.x, b.y, graphics.colour);
    }
    Changed();
}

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
    DrawText(left, top, text, graphics.colour);
    if (graphics.justifyHorizontal == LeftText) {
        graphics.x += width;
    }
    Changed();
}

int GetPixel(int x, int y) {
    Record("GetPixel", x, y);
    if (!graphics.open || x < 0 || y < 0 || x >= graphics.width || y >= graphics.height) {
        return 0;
    }
    return graphics.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(graphics.width) +
                           static_cast<std::size_t>(x)];
}

void UseTestScreen(const TestScreen& screen) {
    CloseScreen();
    graphics.testScreen = true;
    graphics.test = screen;
    graphics.width = screen.width;
    graphics.height = screen.height;
    graphics.maxColour = screen.maxColour;
    graphics.result = GraphOk;
}

void UseWindowScreen() {
    CloseScreen();
    graphics.testScreen = false;
    graphics.width = WindowWidth;
    graphics.height = WindowHeight;
    graphics.maxColour = WindowMaxColour;
    graphics.result = GraphOk;
}

void FailDriverRegistration(std::string_view name, int code) {
    graphics.failingDriver = code < 0 ? std::string(name) : std::string();
    graphics.failingCode = code;
}

void RecordGraphicsCalls(bool on) {
    graphics.recording = on;
}

const std::vector<std::string>& RecordedGraphicsCalls() {
    return graphics.calls;
}

void ClearRecordedGraphicsCalls() {
    graphics.calls.clear();
}

} // namespace zorbix
