// The window that shows the graphics screen enlarged, and the keys typed into it. SDL2 is
// loaded when a window is first wanted, so that a run that never shows the map never pays
// for it, and a machine without the library runs everything but the map.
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

// Whether a window can be shown: SDL2 is there and has a display. Gives the reason if not.
bool WindowAvailable(std::string& reason);

// The title of the window, now and whenever it opens again.
void SetWindowTitle(std::string_view title);

// Opens a window that shows the picture, width x height pixels holding colours 0..15; the
// picture must stay in place until CloseWindow.
bool OpenWindow(const std::uint8_t* picture, int width, int height, std::string& reason);
void CloseWindow();

// Why the last window closed by itself: its display connection broke. Empty otherwise, and
// when the window was merely closed or destroyed by another program (which counts as Enter).
std::string WindowCloseError();

// The picture has changed; the window shows it when it next handles its events.
void WindowPictureChanged();

// Whether a window is open.
bool WindowIsOpen();

// Handles the window's events for at most waitMilliseconds; gives true with the key when one
// was typed (Enter gives 13; closing the window counts as Enter).
bool WindowPollKey(char& key, int waitMilliseconds);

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
enum class WindowTestEvent { Text, EnterKey, KeypadEnterKey, OtherKey, Close, Quit, Exposed };
bool PushWindowTestEvent(WindowTestEvent kind, std::string_view text = {});
bool ResizeWindow(int width, int height);

} // namespace zorbix
