// The window that shows the graphics screen, and the keys typed into it.
#pragma once

namespace zorbix {

// Whether a window is open.
bool WindowIsOpen();

// Handles the window's events for at most waitMilliseconds; gives true with the key when one
// was typed (Enter gives 13; closing the window counts as Enter).
bool WindowPollKey(char& key, int waitMilliseconds);

} // namespace zorbix
