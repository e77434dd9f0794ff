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

// Writes text at once, with nothing held back.
void ConsoleWrite(std::string_view text);
void ConsoleWriteLine(std::string_view text);
void ConsoleEndLine();

// Whether the console's current line already holds text.
bool ConsoleLineOpen();

// Reads one line with the terminal's own editing and echo and gives at most its first
// `longest` characters; the rest of the line and its line end are consumed.
std::string ReadConsoleLine(std::size_t longest);

// Whether a key is waiting; the key is left for ReadKey. True at the end of input too, so
// that a wait for a key never spins.
bool KeyPressed();

// Waits for one key and gives it without echo. Enter gives 13.
char ReadKey();

// What ReadKey and ReadConsoleLine do when the input has ended: the handler is called, and
// the program ends with status 0 if it returns or none was set.
void SetEndOfInputHandler(void (*handler)());

// What the run does before a signal or a lost console ends it: keep the work that no file
// holds. It runs outside any signal handler and writes its own console line.
void SetRescueHandler(void (*handler)());

// Deals with a signal noted since the last call. After a stop and continue (Ctrl-Z, fg) the
// terminal mode in use is set again and the current line is written again on a new line.
// After SIGINT, SIGTERM, SIGHUP or another signal that ends the run, the rescue handler
// runs and the program ends with status 128 + the signal, the terminal restored. Every wait
// for input calls it; long reads call it between their blocks.
void HonourPendingSignal();

// Ends the run for a fault the program cannot go on from: the line saying why, then the
// rescue handler, then the end with the status and the terminal restored.
[[noreturn]] void EndRunAfterRescue(int status, std::string_view why);

// Whether the input has ended.
bool InputEnded();

// The text mode in use; a terminal has only the one, so setting it only records it.
int GetTextMode();
void SetTextMode(int mode);

// Puts the terminal's settings back as they were before StartConsole.
void RestoreConsole();

// For tests: the console reads the given bytes as if from a pipe and collects what is
// written instead of writing it; TakeConsoleOutput gives and empties what was collected.
// With keysMayFollow, the end of the script is not the end of input: further keys may still
// come from the window, and until one does no key is waiting.
void UseScriptedConsole(std::string_view input, bool keysMayFollow = false);
std::string TakeConsoleOutput();

} // namespace zorbix
