// The software screen: colour numbers in memory, one byte a pixel, and the drawing of lines,
// filled polygons and text into it, clipped at its edges. The graphics layer draws through
// it; the window, the map picture and the screen dump show or read what it holds.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zorbix {

// The screen's 16 standard colours as 0xRRGGBB, by colour number: 0 black, 1 blue, 2 green,
// 3 cyan, 4 red, 5 magenta, 6 brown, 7 light grey, and 8 to 15 their bright forms. Every
// destination of the screen (window, terminal picture, picture file) shows these.
constexpr std::array<std::uint32_t, 16> StandardColours = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

struct PointType {
    int x = 0;
    int y = 0;
};

struct SoftwareScreen {
    int width = 0;
    int height = 0;
    int maxColour = 15;               // colours are cut to these bits
    std::vector<std::uint8_t> pixels; // row by row; empty while no screen is open
};

// Sizes the screen and makes every pixel black.
void ClearScreen(SoftwareScreen& screen, int width, int height, int maxColour);

// Pixels outside the screen are not drawn, and read as 0.
void PutPixel(SoftwareScreen& screen, int x, int y, int colour);
int PixelAt(const SoftwareScreen& screen, int x, int y);

void DrawLine(SoftwareScreen& screen, int x1, int y1, int x2, int y2, int colour);
void FillPolygon(SoftwareScreen& screen, int count, const PointType* points, int colour);
// The outline of the ellipse round cx, cy with the radii, where its angle (degrees,
// counter-clockwise from the right, y growing downwards on the screen) lies from the start
// to the end angle; a span of 360 or more is the whole ellipse.
void DrawEllipse(SoftwareScreen& screen, int cx, int cy, int startAngle, int endAngle, int xRadius,
                 int yRadius, int colour);
// The text in the 8 x 8 font, its top left corner at left, top.
void DrawText(SoftwareScreen& screen, int left, int top, std::string_view text, int colour);

} // namespace zorbix
