// What only the tests of the window use: its size rules, and ways to look into it and act on
// it as a user would.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zorbix {

// A rectangle in pixels: a display's usable area, a window's content, the shown picture.
struct WindowArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const WindowArea&) const = default;
};

// What the window manager adds around the content: title bar and frame.
struct WindowBorders {
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
};

// Where the content of a window opening on the usable area goes: twice the picture when that
// fits with the borders, else the largest size of the picture's shape that fits, centred.
WindowArea OpeningWindowArea(const WindowArea& usable, const WindowBorders& borders, int width,
                             int height);

// The largest rectangle of the picture's shape that fits a drawable, centred in it.
WindowArea PictureArea(int drawableWidth, int drawableHeight, int width, int height);

// For each of the shownSize pixels along one axis, the picture pixel shown there: every
// picture pixel gets a block of shownSize / pictureSize pixels, or one more.
std::vector<int> PixelMapping(int shownSize, int pictureSize);

// For each of the shownSize pixels along one axis, the picture pixels it covers and by how
// much: those of shown pixel i are pixels[first[i]] to pixels[first[i + 1] - 1], each with
// its weight, and the weights of every shown pixel add up to total.
struct PixelCoverage {
    std::vector<int> first;
    std::vector<int> pixels;
    std::vector<int> weights;
    int total = 0;
};
PixelCoverage CoverPixels(int shownSize, int pictureSize);

// For tests: where the picture is shown in the window's real pixels, what they show (0xRRGGBB
// each, row by row), and the title.
struct WindowPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb;
};
WindowArea WindowPictureArea();
bool ReadWindowPixels(WindowPixels& pixels);
std::string WindowTitle();

// For tests: puts an event into the window's queue as if the user had caused it, or resizes
// the window as the user would.
enum class WindowTestEvent { Text, ReturnKey, KeypadEnterKey, OtherKey, Close, Quit, Exposed };
bool PushWindowTestEvent(WindowTestEvent kind, std::string_view text = {});
bool ResizeWindow(int width, int height);

} // namespace zorbix
