// The terminal's screen, for a picture drawn on the terminal itself (the map when no window
// can open), and the text mode the map display saves and sets.
#pragma once

#include <string_view>

namespace zorbix {

// Whether standard input and output are both the terminal, read and written by the console.
bool ConsoleOnTerminal();

// Writes bytes at once, outside the current line (which they leave as it was), such as
// escape sequences and pictures for the terminal. A failing write is noted as any
// failing console write is, and the next wait gives the run's end.
void ConsoleWriteControl(std::string_view bytes);

// Takes single keys without echo from now on, as ReadKey does, so that what the terminal
// shows is not disturbed by an echo.
void UseKeyMode();

// While a picture fills the terminal: `leave` (at most 64 bytes) is written on every way out,
// the handlers of fatal signals included, and before a stop; after a continue `redraw` shows
// the picture again. Console text written meanwhile is held, as it would go with the
// picture's screen; where the picture leaves rows to the text (`textShown`), the text shows
// there as well. An empty leave says that none is shown any more.
void SetTerminalScreen(std::string_view leave, void (*redraw)(), bool textShown = false);
// Gives the terminal its own screen back when a picture filled it, then writes the text held.
void LeaveTerminalScreen();

// The text mode in use; a terminal has only the one, so setting it only records it.
int GetTextMode();
void SetTextMode(int mode);

} // namespace zorbix
