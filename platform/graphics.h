// The graphics screen: a software screen of 640 x 480 pixels in 16 colours, shown in a window,
// drawn with the classic BGI operations under their own names.
#pragma once

#include "platform/software_screen.h"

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
// Draws in the 8 x 8 font; the current position moves on only with left justification.
void OutText(std::string_view text);

// The colour of a pixel; 0 outside the screen.
int GetPixel(int x, int y);

// The open screen's colour numbers, row by row from the top; empty when no screen is open.
std::span<const std::uint8_t> ScreenPixels();

// The screen of 640 x 480 pixels in the 16 colours held in memory only, for a picture to be
// written to a file: DetectGraph reports it as VgaDriver with VgaHighMode whether or not a
// display is there, and InitGraph opens no window. UseWindowScreen goes back to the window.
void UsePictureScreen();

// Back to the real screen in a window.
void UseWindowScreen();

} // namespace zorbix
