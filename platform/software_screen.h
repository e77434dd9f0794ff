// The software screen: colour numbers in memory, one byte a pixel, and the drawing of lines,
// filled polygons and text into it, clipped at its edges. The graphics layer draws through
// it; the window, the map picture and the screen dump show or read what it holds.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace zorbix {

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
// The text in the 8 x 8 font, its top left corner at left, top.
void DrawText(SoftwareScreen& screen, int left, int top, std::string_view text, int colour);

} // namespace zorbix
