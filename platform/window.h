// The window that shows the graphics screen enlarged, and the keys typed into it. SDL2 is
// loaded when a window is first wanted, so that a run that never shows the map never pays
// for it, and a machine without the library runs everything but the map.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zorbix {

// Whether a window can be shown: SDL2 is there and has a display. Gives the reason if not.
bool WindowAvailable(std::string& reason);

// Opens a window that shows the picture, width x height pixels holding colours 0..15; the
// picture must stay in place until CloseWindow.
bool OpenWindow(const std::uint8_t* picture, int width, int height, std::string& reason);
void CloseWindow();

// The picture has changed; the window shows it when it next handles its events.
void WindowPictureChanged();

// Whether a window is open.
bool WindowIsOpen();

// Handles the window's events for at most waitMilliseconds; gives true with the key when one
// was typed (Enter gives 13; closing the window counts as Enter).
bool WindowPollKey(char& key, int waitMilliseconds);

// The whole enlargement at which a picture fits the display: 2 when it fits, else 1.
int WindowScaleFor(int displayWidth, int displayHeight, int width, int height);

// For tests: the enlargement in use, and the colour shown at a point of the window.
int WindowScale();
bool WindowShownColour(int x, int y, std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue);

// For tests: puts an event into the window's queue as if the user had caused it.
enum class WindowTestEvent { Text, EnterKey, KeypadEnterKey, OtherKey, Close, Quit };
bool PushWindowTestEvent(WindowTestEvent kind, std::string_view text = {});

} // namespace zorbix
