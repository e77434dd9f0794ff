// The console: standard output for text, standard input for keys and lines. On a terminal
// keys are read one at a time without echo; from a pipe or file every byte is a key.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zorbix {

// Brings the console up: saves the terminal's settings and arranges that they are restored
// on every way out, signals included. Writing to a closed pipe no longer ends the run, nor
// does a write past a file-size limit.
void StartConsole();

// Writes text. A line is gathered and written at its end, and whatever was gathered is
// written before input is read or waited for, so a prompt shows before its answer is typed.
void ConsoleWrite(std::string_view text);
void ConsoleWriteLine(std::string_view text);
void ConsoleEndLine();

// Sends the console's text to standard error from now on, so that standard output holds
// only a document that the run writes there itself.
void ConsoleTextToStandardError();

// Text from outside as it may be written: every control character but the tab becomes "?",
// so that no name of a file or in one can drive the terminal or the printer.
std::string ShownOnTerminal(std::string_view text);

// Writes what has been gathered of the current line. Every way out of the program calls it;
// it is safe in a signal handler too, where it writes nothing should the signal arrive
// while the program itself is gathering or writing.
void FlushConsole();

// Whether the console's current line already holds text.
bool ConsoleLineOpen();

// Reads one line with the terminal's own editing and echo and gives at most its first
// `longest` characters; the rest of the line and its line end are consumed.
std::string ReadConsoleLine(std::size_t longest);

// For the signal handling of platform/signals: gives the terminal its own screen and settings
// back, what was gathered written first, with only async-signal-safe calls; and, after a
// stop and continue, sets the mode in use again and shows the current line (and a picture
// that filled the terminal) again.
void RestoreConsoleFromHandler();
void ConsoleContinued();

// Whether a key is waiting; the key is left for ReadKey. True at the end of input too, so
// that a wait for a key never spins.
bool KeyPressed();

// What ReadKey gives for Enter, a carriage return or a line feed alike.
constexpr char EnterKey = 13;

// Waits for one key and gives it without echo. Enter gives EnterKey.
char ReadKey();

// The wait for a key of the menus and the map: ReadKey, which waits by itself (for the
// window's keys too) without keeping a processor busy.
inline char WaitForKey() {
    return ReadKey();
}

// A letter key in upper case; every other key as it is.
inline char UpperCase(char key) {
    return key >= 'a' && key <= 'z' ? static_cast<char>(key - 'a' + 'A') : key;
}

// What ReadKey and ReadConsoleLine do when the input has ended: the handler is called, and
// the program ends with status 0 if it returns or none was set.
void SetEndOfInputHandler(void (*handler)());

// A source of keys besides standard input, such as the map window: while it is open, the
// waits for a key look at it too.
struct KeySource {
    bool (*isOpen)();
    // Waits up to waitMilliseconds for a key; true with it.
    bool (*pollKey)(char& key, int waitMilliseconds);
};
// Adds a source; adding the same one again changes nothing.
void AddKeySource(const KeySource& source);

// For a picture drawn on the terminal itself (the map when no window can open).
// Whether standard input and output are both the terminal, read and written by the console.
bool ConsoleOnTerminal();
// Takes single keys without echo, as ReadKey does, so that a terminal's reply to a request is
// neither shown nor held back until a line end.
void UseKeyMode();
// Puts bytes read from standard input behind the console's pending input: keys typed while
// the terminal's reply was awaited.
void AddConsoleInput(std::string_view bytes);
// For a terminal that answers a request after it was given up on: while set, strip takes
// the answers out of the bytes read from the terminal, leaving the keys typed, and gives
// true once no answer is owed any more, which ends it. Null ends it at once.
void StripLateReplies(bool (*strip)(std::string& bytes));
// Writes bytes at once, outside the current line (which they leave as it was), such as
// escape sequences and pictures for the terminal. A failing write ends the run as any
// failing console write does.
void ConsoleWriteControl(std::string_view bytes);
// While a picture fills the terminal: `leave` (at most 64 bytes) is written on every way out,
// the handlers of fatal signals included, and before a stop; after a continue `redraw` shows
// the picture again. Console text written meanwhile is held, as it would go with the
// picture's screen. An empty leave says that none is shown any more.
void SetTerminalScreen(std::string_view leave, void (*redraw)());
// Gives the terminal its own screen back when a picture filled it, then writes the text held.
void LeaveTerminalScreen();

// The text mode in use; a terminal has only the one, so setting it only records it.
int GetTextMode();
void SetTextMode(int mode);

// Puts the terminal's settings back as they were before StartConsole.
void RestoreConsole();

} // namespace zorbix
