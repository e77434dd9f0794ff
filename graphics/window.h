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

// The title of the window, now and whenever it opens again.
void SetWindowTitle(std::string_view title);

// Opens a window that shows the picture, width x height pixels holding colours 0..15; the
// picture must stay in place until CloseWindow.
bool OpenWindow(const std::uint8_t* picture, int width, int height, std::string& reason);
void CloseWindow();

// Whether the last window closed without a fault: false, with the reason, when it closed by
// itself because its display connection broke. A window merely closed or destroyed by
// another program (which counts as Enter) closed cleanly.
bool WindowClosedCleanly(std::string& reason);

// The picture has changed; the window shows it when it next handles its events.
void WindowPictureChanged();
// Shows the picture now if it changed since it was last shown (or the window needs it).
void WindowPresent();

// Whether a window is open.
bool WindowIsOpen();

// Handles the window's events for at most waitMilliseconds; gives true with the key when one
// was typed (Enter gives 13; closing the window counts as Enter).
bool WindowPollKey(char& key, int waitMilliseconds);

} // namespace zorbix
