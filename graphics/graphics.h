// The graphics screen: a software screen of 640 x 480 pixels in 16 colours, shown in a window,
// drawn with the classic BGI operations under their own names.
#pragma once

#include "graphics/software_screen.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorbix {

// Result codes of GraphResult; below 0 is an error.
constexpr int GraphOk = 0;
constexpr int GraphNoInitGraph = -1;
constexpr int GraphNotDetected = -2;
constexpr int GraphInvalidDriver = -4;
constexpr int GraphInvalidMode = -10;
constexpr int GraphError = -11;

// Driver numbers the map cares about; DetectGraph gives VgaDriver with VgaHighMode.
constexpr std::int16_t DetectDriver = 0;
constexpr std::int16_t Ega64Driver = 4;
constexpr std::int16_t HercMonoDriver = 7;
constexpr std::int16_t VgaDriver = 9;
constexpr std::int16_t Pc3270Driver = 10;
constexpr std::int16_t VgaHighMode = 2;

constexpr int SolidFill = 1;
constexpr int LeftText = 0;
constexpr int CenterText = 1;
constexpr int TopText = 2;

// A driver built into the program, as RegisterBGIdriver takes it.
struct GraphicsDriver {
    std::string_view name;
};

extern const GraphicsDriver AttDriverImage;
extern const GraphicsDriver CgaDriverImage;
extern const GraphicsDriver EgaVgaDriverImage;
extern const GraphicsDriver HercDriverImage;
extern const GraphicsDriver Pc3270DriverImage;

// Gives a number of 0 or more for the registered driver, or an error code below 0.
int RegisterBGIdriver(const GraphicsDriver& driver);

// The code of the last failing operation, or GraphOk; reading it resets it to GraphOk.
int GraphResult();
std::string GraphErrorMsg(int code);

// The driver and mode for the screen that can be shown, or GraphNotDetected as driver.
void DetectGraph(std::int16_t& driver, std::int16_t& mode);
// Opens the screen (and its window) cleared to black; on failure GraphResult tells why and
// driver is set to the error code. The path is not used: every driver is built in.
void InitGraph(std::int16_t& driver, std::int16_t& mode, std::string_view path);
void CloseGraph();

int GetMaxX();
int GetMaxY();
int GetMaxColor();

void SetColor(int colour);
int GetColor();
void SetFillStyle(int pattern, int colour);
void SetTextJustify(int horizontal, int vertical);
void MoveTo(int x, int y);

// Lines, outlines and text are clipped at the screen's edges.
void Line(int x1, int y1, int x2, int y2);
void Rectangle(int x1, int y1, int x2, int y2);
// Fills the polygon with the fill style, then outlines it, closed, in the drawing colour.
void FillPoly(int numberOfPoints, const PointType* points);
// The outline of an ellipse round x, y in the drawing colour, from the start angle to the end
// angle in degrees, counter-clockwise from the right: 0 to 360 for the whole ellipse.
void Ellipse(int x, int y, int startAngle, int endAngle, int xRadius, int yRadius);
// Draws in the 8 x 8 font; the current position moves on only with left justification.
void OutText(std::string_view text);

// The colour of a pixel; 0 outside the screen.
int GetPixel(int x, int y);

// The open screen's colour numbers, row by row from the top; empty when no screen is open.
std::span<const std::uint8_t> ScreenPixels();

// The size and colours of a screen, and the driver and mode DetectGraph reports for it.
struct ScreenGeometry {
    int width = 640;
    int height = 480;
    int maxColour = 15;
    std::int16_t driver = VgaDriver;
    std::int16_t mode = VgaHighMode;
    bool opensAnyMode = false; // InitGraph takes whatever driver and mode it is given
};

// A destination of the screen's picture, and what it does with it. The picture is the
// screen's colour numbers, row by row; it stays in place from open to close.
struct ScreenSink {
    std::string_view name;
    // Shown to the player. DetectGraph then picks the window or the terminal, as ZORBIX_MAP
    // says, or finds that neither can show the screen.
    bool shown = false;
    bool (*open)(const std::uint8_t* picture, int width, int height, std::string& reason) = nullptr;
    void (*changed)() = nullptr; // the picture changed: it is shown at the next present
    void (*present)() = nullptr; // shows the picture now, if it changed since last shown
    void (*close)() = nullptr;
    // After close: false with the reason when the destination failed by itself.
    bool (*closedCleanly)(std::string& reason) = nullptr;
};
// Every operation but open may be left out (nullptr): it then does nothing.

// The window (SDL2) and the sixel picture on the terminal.
extern const ScreenSink WindowSink;
extern const ScreenSink TerminalSink;
// Memory only, for a picture to be written to a file: opens whether or not a display is
// there, at 640 x 480 pixels in the 16 colours.
extern const ScreenSink PictureSink;

// Where the screens opened from now on go, and their size; closes a screen that is open.
// The sink is kept by its address: a record that lasts the run.
// The start is the window's sink, at 640 x 480 pixels in the 16 colours.
void UseScreenSink(const ScreenSink& sink, const ScreenGeometry& geometry = {});
// The sink of the open screen, or of the next one (a shown sink until detection picks one).
const ScreenSink& CurrentScreenSink();

// The title of the screen where it has one (the window's), now and whenever it opens again.
void SetScreenTitle(std::string_view title);

// Where the screen is shown on the terminal itself: whether its picture leaves the bottom
// rows to the console's text, whenever it opens from now on.
void ShowConsoleTextBesideScreen(bool shown);

// Shows the open screen where its picture changed since it was last shown; the console
// calls it before it waits, so that what was drawn meanwhile is seen.
void PresentScreen();

} // namespace zorbix
